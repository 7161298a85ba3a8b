// SPDX-License-Identifier: MIT
// Derives the bitsliced DES S-box circuits from the S-box tables and writes
// them as C++ for des_bitslice_kernel.h: des_bitslice_sboxes.h, committed.
// Regenerate with the build target nocturo_regenerate_sboxes (about a minute
// of several cores).
//
// Method. Every function here is a 64-entry truth table over the six S-box
// inputs, one uint64_t. An output bit is built by Shannon expansion on the
// inputs, searched as a dynamic programme over subcubes: a subcube fixes some
// of the six inputs (3^6 = 729 of them), and on each subcube we only have to
// agree with the target there; everything outside is free. For one subcube the
// cheapest of these is kept:
//   - a gate already built (for this or an earlier output) that agrees on the
//     subcube, costing nothing, or its complement, costing one NOT;
//   - one new gate (AND, OR, XOR, ANDNOT) over two built gates;
//   - a constant, when the target is constant there;
//   - a split on a free input v: solve both halves, then join them with a
//     multiplexer (3 gates) or, when a half is constant, with one gate.
// Sharing comes from the first rule: gates of earlier outputs, and of earlier
// halves, are candidates everywhere, and they only need to agree on the
// subcube at hand. A subcube may also be met by two new gates when the second
// is an XOR with a built gate. A last pass folds NOTs into the ANDs and AND
// NOTs that use them. Each of the 24 orders of the four outputs, and a few
// orders of trying the split inputs, are searched and the smallest circuit is
// kept. Ties go to the earlier candidate, so the output is the same on every
// run.
//
// The circuit is checked against the table on all 64 inputs before it is
// written; the tests check the compiled circuits again, per instruction set.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "des_bitslice_tables.h"

namespace {

using Tt = std::uint64_t;

enum class Op { Input, And, Or, Xor, AndNot, Not };

struct Gate {
    Tt tt;
    Op op;
    int a, b; // operand gates; an Input keeps its input number in a
};

struct Circuit {
    std::vector<Gate> gates;
    int outputs[4] = {-1, -1, -1, -1};
};

constexpr int kConst0 = -1;
constexpr int kConst1 = -2;
constexpr int kCubes = 729;

// Truth table of input k (k = 0 is the first S-box input, bit 5 of x).
Tt InputTt(int k) {
    Tt t = 0;
    for (unsigned x = 0; x < 64; ++x) {
        if ((x >> (5 - k)) & 1) {
            t |= Tt{1} << x;
        }
    }
    return t;
}

// A subcube as base-3 digits per input: 0 free, 1 fixed to 0, 2 fixed to 1.
struct CubeTables {
    Tt mask[kCubes];
    int digit[kCubes][6];
    CubeTables() {
        for (int c = 0; c < kCubes; ++c) {
            int v = c;
            Tt m = ~Tt{0};
            for (int k = 0; k < 6; ++k) {
                digit[c][k] = v % 3;
                v /= 3;
                if (digit[c][k] == 1) {
                    m &= ~InputTt(k);
                } else if (digit[c][k] == 2) {
                    m &= InputTt(k);
                }
            }
            mask[c] = m;
        }
    }
    static int Fix(int c, int k, int value) {
        int p = 1;
        for (int i = 0; i < k; ++i) {
            p *= 3;
        }
        return c + p * (value + 1);
    }
};

const CubeTables kCube;

enum class Plan {
    Unset,
    Const0,
    Const1,
    Have,
    NotHave,
    NewGate,
    TwoGates,
    Split,
    DavioLo,
    DavioHi
};

struct Choice {
    int cost = 1 << 20;
    Plan plan = Plan::Unset;
    Op op = Op::And;
    int a = 0, b = 0; // gates, or a = split input
    int c = 0;        // the XOR partner of TwoGates
};

struct Problem {
    int cube;
    Tt want; // the target, already masked to the cube
    bool operator==(const Problem &o) const { return cube == o.cube && want == o.want; }
};

struct ProblemHash {
    std::size_t operator()(const Problem &p) const {
        return std::hash<Tt>()(p.want * 0x9E3779B97F4A7C15u ^ static_cast<Tt>(p.cube));
    }
};

class Search {
  public:
    // inputs: the order in which split inputs are tried; ties go to the first.
    Search(Circuit &circuit, const std::array<int, 6> &inputs) : c_(circuit), inputs_(inputs) {}

    // Builds target into the circuit and returns its gate.
    int Solve(Tt target) {
        memo_.clear();
        return Build({0, target});
    }

  private:
    static Tt Apply(Op op, Tt x, Tt y) {
        switch (op) {
        case Op::And:
            return x & y;
        case Op::Or:
            return x | y;
        case Op::Xor:
            return x ^ y;
        case Op::AndNot:
            return x & ~y;
        default:
            return 0;
        }
    }

    // Entries x with input k set are 2^(5-k) above their partner with k clear.
    static unsigned Stride(int k) { return 1u << (5 - k); }

    // want on the half of the cube where input k is value, copied to both halves.
    static Tt Cofactor(Tt want, int k, int value) {
        const Tt in = InputTt(k);
        if (value == 0) {
            const Tt w = want & ~in;
            return w | (w << Stride(k));
        }
        const Tt w = want & in;
        return w | (w >> Stride(k));
    }

    Choice &Leaf(Choice &ch, Tt m, Tt want) {
        if (want == 0) {
            ch = {0, Plan::Const0};
            return ch;
        }
        if (want == m) {
            ch = {0, Plan::Const1};
            return ch;
        }
        const auto &g = c_.gates;
        const std::size_t n = g.size();
        for (std::size_t i = 0; i < n; ++i) {
            if ((g[i].tt & m) == want) {
                ch = {0, Plan::Have, Op::And, static_cast<int>(i)};
                return ch;
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            if ((~g[i].tt & m) == want) {
                ch = {1, Plan::NotHave, Op::Not, static_cast<int>(i)};
                return ch;
            }
        }
        // One new gate. Each operator constrains its operands on the cube, which
        // prunes the pairs: AND needs supersets of want, OR subsets, AND NOT a
        // superset and a disjoint one, XOR a partner equal to want ^ x.
        masked_.clear();
        for (std::size_t i = 0; i < n; ++i) {
            masked_.push_back({g[i].tt & m, static_cast<int>(i)});
        }
        super_.clear();
        sub_.clear();
        apart_.clear();
        for (const auto &[x, i] : masked_) {
            if ((x & want) == want) {
                super_.push_back({x, i});
            }
            if ((x & ~want) == 0) {
                sub_.push_back({x, i});
            }
            if ((x & want) == 0) {
                apart_.push_back({x, i});
            }
        }
        auto found = [&](Op op, int i, int j) -> Choice & {
            ch = {1, Plan::NewGate, op, i, j};
            return ch;
        };
        for (std::size_t u = 0; u < super_.size(); ++u) {
            for (std::size_t w = u + 1; w < super_.size(); ++w) {
                if ((super_[u].first & super_[w].first) == want) {
                    return found(Op::And, super_[u].second, super_[w].second);
                }
            }
            for (const auto &[y, j] : apart_) {
                if ((super_[u].first & ~y) == want) {
                    return found(Op::AndNot, super_[u].second, j);
                }
            }
        }
        for (std::size_t u = 0; u < sub_.size(); ++u) {
            for (std::size_t w = u + 1; w < sub_.size(); ++w) {
                if ((sub_[u].first | sub_[w].first) == want) {
                    return found(Op::Or, sub_[u].second, sub_[w].second);
                }
            }
        }
        std::sort(masked_.begin(), masked_.end());
        for (const auto &[x, i] : masked_) {
            const Tt y = x ^ want;
            auto at = std::lower_bound(masked_.begin(), masked_.end(), std::pair<Tt, int>{y, 0});
            if (at != masked_.end() && at->first == y && at->second != i) {
                return found(Op::Xor, std::min(i, at->second), std::max(i, at->second));
            }
        }
        // Two new gates, the second an XOR with a built gate: want ^ (x op y)
        // must be on hand.
        for (std::size_t u = 0; u < n; ++u) {
            const Tt x = g[u].tt & m;
            for (std::size_t w = 0; w < n; ++w) {
                if (w == u) {
                    continue;
                }
                const Tt y = g[w].tt & m;
                for (Op op : {Op::And, Op::Or, Op::AndNot}) {
                    if (w < u && op != Op::AndNot) {
                        continue;
                    }
                    const Tt rest = Apply(op, x, y) ^ want;
                    auto at = std::lower_bound(masked_.begin(), masked_.end(),
                                               std::pair<Tt, int>{rest, 0});
                    if (at != masked_.end() && at->first == rest) {
                        ch = {2, Plan::TwoGates, op, static_cast<int>(u), static_cast<int>(w)};
                        ch.c = at->second;
                        return ch;
                    }
                }
            }
        }
        return ch;
    }

    const Choice &Best(const Problem &p) {
        auto [it, fresh] = memo_.try_emplace(p);
        Choice &ch = it->second;
        if (!fresh) {
            return ch;
        }
        const Tt m = kCube.mask[p.cube];
        if (Leaf(ch, m, p.want).cost <= 2) {
            return ch;
        }
        for (int k : inputs_) {
            if (kCube.digit[p.cube][k] != 0 || Cofactor(p.want, k, 0) == Cofactor(p.want, k, 1)) {
                continue; // fixed, or the target does not depend on it here
            }
            const Tt in = InputTt(k);
            const int cube0 = CubeTables::Fix(p.cube, k, 0);
            const int cube1 = CubeTables::Fix(p.cube, k, 1);
            {
                const Choice &lo = Best({cube0, p.want & ~in});
                const Choice &hi = Best({cube1, p.want & in});
                const int cost = lo.cost + hi.cost + ShannonJoin(lo.plan, hi.plan);
                if (cost < ch.cost) {
                    ch = {cost, Plan::Split, Op::And, k};
                }
            }
            for (int base = 0; base < 2; ++base) {
                const Tt basewant = Cofactor(p.want, k, base) & m;
                const Tt rest = base == 0 ? in : ~in;
                const Choice &b = Best({p.cube, basewant});
                const Choice &d = Best({base == 0 ? cube1 : cube0, (p.want ^ basewant) & rest & m});
                const int cost = b.cost + d.cost + DavioJoin(b.plan, d.plan, base);
                if (cost < ch.cost) {
                    ch = {cost, base == 0 ? Plan::DavioLo : Plan::DavioHi, Op::And, k};
                }
            }
        }
        return ch;
    }

    static int ShannonJoin(Plan lo, Plan hi) {
        if (lo == Plan::Const0 || hi == Plan::Const0 || hi == Plan::Const1) {
            return 1;
        }
        if (lo == Plan::Const1) {
            return 2;
        }
        return 3;
    }

    static int DavioJoin(Plan b, Plan d, int base) {
        if (b == Plan::Const0 || (base == 0 && d == Plan::Const1)) {
            return 1;
        }
        return 2;
    }

    int Add(Op op, int a, int b) {
        const auto &g = c_.gates;
        const Tt x = g[static_cast<std::size_t>(a)].tt;
        const Tt t = op == Op::Not ? ~x : Apply(op, x, g[static_cast<std::size_t>(b)].tt);
        c_.gates.push_back({t, op, a, b});
        return static_cast<int>(c_.gates.size()) - 1;
    }

    int Build(const Problem &p) {
        const Choice ch = Best(p);
        switch (ch.plan) {
        case Plan::Const0:
            return kConst0;
        case Plan::Const1:
            return kConst1;
        case Plan::Have:
            return ch.a;
        case Plan::NotHave:
            return Add(Op::Not, ch.a, 0);
        case Plan::NewGate:
            return Add(ch.op, ch.a, ch.b);
        case Plan::TwoGates:
            return Add(Op::Xor, Add(ch.op, ch.a, ch.b), ch.c);
        default:
            break;
        }
        const int v = ch.a; // inputs are gates 0..5
        const Tt in = InputTt(v);
        const Tt m = kCube.mask[p.cube];
        const int cube0 = CubeTables::Fix(p.cube, v, 0);
        const int cube1 = CubeTables::Fix(p.cube, v, 1);
        if (ch.plan == Plan::Split) {
            const int lo = Build({cube0, p.want & ~in});
            const int hi = Build({cube1, p.want & in});
            if (lo == kConst0) {
                return hi == kConst1 ? v : Add(Op::And, hi, v);
            }
            if (hi == kConst0) {
                return lo == kConst1 ? Add(Op::Not, v, 0) : Add(Op::AndNot, lo, v);
            }
            if (hi == kConst1) {
                return Add(Op::Or, lo, v);
            }
            if (lo == kConst1) {
                return Add(Op::Not, Add(Op::AndNot, v, hi), 0); // ~v | hi
            }
            return Add(Op::Xor, lo, Add(Op::And, Add(Op::Xor, lo, hi), v));
        }
        // Davio: target = base ^ (selector & d), the selector being v or ~v.
        const int base = ch.plan == Plan::DavioLo ? 0 : 1;
        const Tt basewant = Cofactor(p.want, v, base) & m;
        const int b = Build({p.cube, basewant});
        const int d =
            Build({base == 0 ? cube1 : cube0, (p.want ^ basewant) & (base == 0 ? in : ~in) & m});
        int sel = -1;
        if (d == kConst1) {
            sel = base == 0 ? v : Add(Op::Not, v, 0);
        } else if (d >= 0) {
            sel = base == 0 ? Add(Op::And, d, v) : Add(Op::AndNot, d, v);
        }
        if (sel < 0) {
            return b; // not reached: the target depends on v
        }
        if (b == kConst0) {
            return sel;
        }
        if (b == kConst1) {
            return Add(Op::Not, sel, 0);
        }
        return Add(Op::Xor, b, sel);
    }

    Circuit &c_;
    std::array<int, 6> inputs_;
    std::unordered_map<Problem, Choice, ProblemHash> memo_;
    std::vector<std::pair<Tt, int>> masked_, super_, sub_, apart_;
};

Tt OutputTt(int s, int bit) {
    Tt t = 0;
    for (unsigned x = 0; x < 64; ++x) {
        if ((noc::fastdes::SBoxLookup(noc::fastdes::kSBoxes[s], x) >> (3 - bit)) & 1) {
            t |= Tt{1} << x;
        }
    }
    return t;
}

// Folds NOT gates into their users where every user can take the inversion:
// AND(~x, y) is ANDNOT(y, x) and ANDNOT(y, ~x) is AND(y, x). The truth tables
// do not change; the NOT just disappears. Gates are renumbered afterwards.
void FoldNots(Circuit &c) {
    const std::size_t n = c.gates.size();
    std::vector<bool> dead(n, false);
    for (std::size_t g = 6; g < n; ++g) {
        if (c.gates[g].op != Op::Not) {
            continue;
        }
        const int gi = static_cast<int>(g);
        bool foldable = true;
        for (int o : c.outputs) {
            foldable = foldable && o != gi;
        }
        for (std::size_t u = g + 1; u < n && foldable; ++u) {
            const Gate &user = c.gates[u];
            if (dead[u] || user.op == Op::Input) {
                continue;
            }
            const bool usesA = user.a == gi;
            const bool usesB = user.op != Op::Not && user.b == gi;
            if (!usesA && !usesB) {
                continue;
            }
            const bool ok = (user.op == Op::And && !(usesA && usesB)) ||
                            (user.op == Op::AndNot && usesB && !usesA);
            foldable = ok;
        }
        if (!foldable) {
            continue;
        }
        const int x = c.gates[g].a;
        for (std::size_t u = g + 1; u < n; ++u) {
            Gate &user = c.gates[u];
            if (dead[u] || user.op == Op::Input || user.op == Op::Not) {
                continue;
            }
            if (user.op == Op::And && (user.a == gi || user.b == gi)) {
                const int other = user.a == gi ? user.b : user.a;
                user = {user.tt, Op::AndNot, other, x};
            } else if (user.op == Op::AndNot && user.b == gi) {
                user = {user.tt, Op::And, user.a, x};
            }
        }
        dead[g] = true;
    }
    std::vector<int> renumber(n, -1);
    std::vector<Gate> kept;
    for (std::size_t g = 0; g < n; ++g) {
        if (dead[g]) {
            continue;
        }
        Gate gate = c.gates[g];
        if (gate.op != Op::Input) {
            gate.a = renumber[static_cast<std::size_t>(gate.a)];
            if (gate.op != Op::Not) {
                gate.b = renumber[static_cast<std::size_t>(gate.b)];
            }
        }
        renumber[g] = static_cast<int>(kept.size());
        kept.push_back(gate);
    }
    for (int &o : c.outputs) {
        o = renumber[static_cast<std::size_t>(o)];
    }
    c.gates = std::move(kept);
}

// The orders in which split inputs are tried: a handful of fixed ones, since
// ties decide which gates later outputs can share.
constexpr std::array<std::array<int, 6>, 4> kInputOrders = {{
    {0, 1, 2, 3, 4, 5},
    {5, 4, 3, 2, 1, 0},
    {0, 5, 1, 4, 2, 3},
    {2, 3, 1, 4, 0, 5},
}};

// The smallest circuit for S-box s over every order of its four outputs,
// with split inputs tried in the given order.
Circuit Derive(int s, const std::array<int, 6> &inputs) {
    Circuit best;
    std::array<int, 4> order = {0, 1, 2, 3};
    do {
        Circuit c;
        for (int k = 0; k < 6; ++k) {
            c.gates.push_back({InputTt(k), Op::Input, k, 0});
        }
        Search search(c, inputs);
        for (int bit : order) {
            c.outputs[bit] = search.Solve(OutputTt(s, bit));
        }
        FoldNots(c);
        if (best.gates.empty() || c.gates.size() < best.gates.size()) {
            best = c;
        }
    } while (std::next_permutation(order.begin(), order.end()));
    return best;
}

bool Check(const Circuit &c, int s) {
    for (int bit = 0; bit < 4; ++bit) {
        const int o = c.outputs[bit];
        if (o < 0 || c.gates[static_cast<size_t>(o)].tt != OutputTt(s, bit)) {
            return false;
        }
    }
    return true;
}

std::string Name(const Circuit &c, int g) {
    const Gate &gate = c.gates[static_cast<size_t>(g)];
    if (gate.op == Op::Input) {
        return "a" + std::to_string(gate.a + 1);
    }
    return "t" + std::to_string(g);
}

std::string Emit(const Circuit &c, int s) {
    std::string out;
    const int gates = static_cast<int>(c.gates.size()) - 6;
    out += "// S" + std::to_string(s + 1) + ": " + std::to_string(gates) + " gates.\n";
    out += "template <class V>\n";
    out += "[[gnu::always_inline]] inline void SBox" + std::to_string(s + 1) +
           "(V a1, V a2, V a3, V a4, V a5, V a6, V &o1, V &o2, V &o3,\n" + std::string(41, ' ') +
           "V &o4) {\n"; // as clang-format lays it out
    for (size_t i = 6; i < c.gates.size(); ++i) {
        const Gate &g = c.gates[i];
        const std::string x = Name(c, g.a);
        const std::string y = g.op == Op::Not ? "" : Name(c, g.b);
        std::string e;
        switch (g.op) {
        case Op::And:
            e = x + " & " + y;
            break;
        case Op::Or:
            e = x + " | " + y;
            break;
        case Op::Xor:
            e = x + " ^ " + y;
            break;
        case Op::AndNot:
            e = x + " & ~" + y;
            break;
        case Op::Not:
            e = "~" + x;
            break;
        default:
            break;
        }
        out += "    const V t" + std::to_string(i) + " = " + e + ";\n";
    }
    for (int bit = 0; bit < 4; ++bit) {
        out += "    o" + std::to_string(bit + 1) + " ^= " + Name(c, c.outputs[bit]) + ";\n";
    }
    out += "}\n\n";
    return out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output.h\n", argv[0]);
        return 2;
    }
    std::string text = "// Generated by des_bitslice_gen from the FIPS 46-3 S-box tables.\n"
                       "// Inputs a1..a6 are the S-box input bits in order; o1..o4 receive the\n"
                       "// output bits, first bit first, by XOR.\n"
                       "#pragma once\n\n"
                       "namespace noc::fastdes {\nnamespace {\n\n";
    // Independent searches of some seconds each, one thread apiece; the
    // smallest circuit of each S-box wins, the earliest order on a tie.
    constexpr std::size_t orders = kInputOrders.size();
    std::vector<Circuit> found(8 * orders);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < found.size(); ++i) {
        workers.emplace_back([&found, i] {
            found[i] = Derive(static_cast<int>(i / orders), kInputOrders[i % orders]);
        });
    }
    for (auto &w : workers) {
        w.join();
    }
    std::vector<Circuit> circuits(8);
    for (std::size_t i = 0; i < found.size(); ++i) {
        Circuit &best = circuits[i / orders];
        if (best.gates.empty() || found[i].gates.size() < best.gates.size()) {
            best = found[i];
        }
    }
    int total = 0;
    for (int s = 0; s < 8; ++s) {
        const Circuit &c = circuits[static_cast<std::size_t>(s)];
        if (!Check(c, s)) {
            std::fprintf(stderr, "S%d: circuit disagrees with the table\n", s + 1);
            return 1;
        }
        total += static_cast<int>(c.gates.size()) - 6;
        text += Emit(c, s);
    }
    text += "} // namespace\n} // namespace noc::fastdes\n";
    std::FILE *f = std::fopen(argv[1], "w");
    if (f == nullptr || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("des_bitslice_gen: %d gates for the eight S-boxes\n", total);
    return 0;
}
