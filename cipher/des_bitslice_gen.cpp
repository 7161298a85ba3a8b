// SPDX-License-Identifier: MIT
// Derives the bitsliced DES S-box circuits from the S-box tables and writes
// them as C++ for des_bitslice_kernel.h: des_bitslice_sboxes.h, committed.
// Regenerate with the build target nocturo_regenerate_sboxes (some minutes of
// all cores).
//
// Method. Every function here is a 64-entry truth table over the six S-box
// inputs, one uint64_t. An output bit is built by Shannon expansion on the
// inputs, searched as a dynamic programme over subcubes: a subcube fixes some
// of the six inputs (3^6 = 729 of them), and on each subcube we only have to
// agree with the target there; everything outside is free. For one subcube the
// cheapest of these is kept:
//   - a gate already built (for this or an earlier output) that agrees on the
//     subcube, costing nothing, or its complement, costing one NOT;
//   - one new gate (AND, OR, XOR, ANDNOT) over two built gates, or two new
//     gates when the second is an XOR with a built gate;
//   - a constant, when the target is constant there;
//   - a split on a free input v: solve both halves, then join them with a
//     multiplexer (3 gates) or, when a half is constant, with one gate;
//   - a split by XOR: f = g ^ (v & h), g being f on one half and h the
//     difference of the halves (or the same with ~v), 2 gates to join.
// Sharing comes from the first rules: gates of earlier outputs, and of earlier
// halves, are candidates everywhere, and they only need to agree on the
// subcube at hand. Whenever building has added gates, the subcubes still to
// build are costed again, so a later half can use what an earlier one made.
// Two passes tidy the result: one points users of a repeated gate (two halves
// may build the same function) at its first copy and drops gates no output
// reaches, one folds NOTs into the ANDs and AND NOTs that use them.
//
// Which of two equally cheap plans is taken decides what later outputs can
// share, and that moves a circuit's size by as much as a third. So the
// search is run many times per S-box, every order of the four outputs under
// each of some dozens of tactics (an order of trying the split inputs, and
// whether the earliest or the latest of equal gates is taken), and the
// smallest circuit is kept, the shallowest of equal size, the first found on
// a full tie. The tactics are fixed, so the output is the same on every run.
//
// Costing again makes the circuits smaller but keeps more values live than
// planning each output once (478 gates). That cost spills, and time, while the
// kernel inlined a round's S-boxes together; called one at a time, as now,
// the smaller circuits run faster.
//
// The circuit is checked against the table on all 64 inputs before it is
// written; the tests check the compiled circuits again, per instruction set.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <random>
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

// One way of breaking the search's ties. Which of two equally cheap plans is
// taken decides which gates later outputs find on hand, so the same search
// under different tie rules ends in circuits of different sizes.
struct Tactic {
    std::array<int, 6> inputs; // the order in which split inputs are tried
    bool latest;               // among equal gates, take the last built
};

class Search {
  public:
    Search(Circuit &circuit, const Tactic &tactic) : c_(circuit), t_(tactic) {}

    // Builds target into the circuit and returns its gate.
    int Solve(Tt target) {
        memo_.clear();
        planned_ = c_.gates.size();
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
        // On a small cube many gates look alike: keep each value once, with the
        // first gate that has it in the tactic's order, in a small open-addressed table: the pair
        // loops below look values up some thousands of times per subcube.
        const auto &g = c_.gates;
        masked_.clear();
        for (std::size_t i = 0; i < g.size(); ++i) {
            masked_.push_back({g[i].tt & m, static_cast<int>(i)});
        }
        if (t_.latest) {
            for (auto &e : masked_) {
                e.second = -e.second;
            }
            std::sort(masked_.begin(), masked_.end());
            for (auto &e : masked_) {
                e.second = -e.second;
            }
        } else {
            std::sort(masked_.begin(), masked_.end());
        }
        masked_.erase(std::unique(masked_.begin(), masked_.end(),
                                  [](const auto &x, const auto &y) { return x.first == y.first; }),
                      masked_.end());
        index_.fill({0, -1});
        for (const auto &[x, i] : masked_) {
            std::size_t h = Slot(x);
            while (index_[h].second >= 0) {
                h = (h + 1) % kIndexSize;
            }
            index_[h] = {x, i};
        }
        auto lookup = [this](Tt v) {
            for (std::size_t h = Slot(v);; h = (h + 1) % kIndexSize) {
                if (index_[h].second < 0 || index_[h].first == v) {
                    return index_[h].second;
                }
            }
        };
        if (const int i = lookup(want); i >= 0) {
            ch = {0, Plan::Have, Op::And, i};
            return ch;
        }
        if (const int i = lookup(m & ~want); i >= 0) {
            ch = {1, Plan::NotHave, Op::Not, i};
            return ch;
        }
        // One new gate. Each operator constrains its operands on the cube, which
        // prunes the pairs: AND needs supersets of want, OR subsets, AND NOT a
        // superset and a disjoint one, XOR a partner equal to want ^ x.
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
        for (const auto &[x, i] : masked_) {
            if (const int j = lookup(x ^ want); j >= 0) {
                return found(Op::Xor, std::min(i, j), std::max(i, j));
            }
        }
        // Two new gates, the second an XOR with a built gate: want ^ (x op y)
        // must be on hand.
        auto two = [&](Op op, Tt x, Tt y, int i, int j) {
            const int k = lookup(Apply(op, x, y) ^ want);
            if (k >= 0) {
                ch = {2, Plan::TwoGates, op, i, j};
                ch.c = k;
            }
            return k >= 0;
        };
        const std::size_t n = masked_.size();
        for (std::size_t u = 0; u < n; ++u) {
            const auto [x, i] = masked_[u];
            for (std::size_t w = u + 1; w < n; ++w) {
                const auto [y, j] = masked_[w];
                if (two(Op::And, x, y, i, j) || two(Op::Or, x, y, i, j) ||
                    two(Op::AndNot, x, y, i, j) || two(Op::AndNot, y, x, j, i)) {
                    return ch;
                }
            }
        }
        return ch;
    }

    static constexpr std::size_t kIndexSize = 512; // several times the gates a circuit has
    static std::size_t Slot(Tt v) {
        return static_cast<std::size_t>((v * 0x9E3779B97F4A7C15u) >> 55);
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
        for (int k : t_.inputs) {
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
        // The plan was costed with the gates on hand then; once earlier halves
        // have added some, cost this subcube and all below it again.
        if (c_.gates.size() != planned_) {
            memo_.clear();
            planned_ = c_.gates.size();
        }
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
    Tactic t_;
    std::size_t planned_ = 0; // gates on hand when memo_ was filled
    std::unordered_map<Problem, Choice, ProblemHash> memo_;
    std::vector<std::pair<Tt, int>> masked_, super_, sub_, apart_;
    std::array<std::pair<Tt, int>, kIndexSize> index_;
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

// Drops the dead gates and renumbers the rest, operands and outputs alike.
void Compact(Circuit &c, const std::vector<bool> &dead) {
    const std::size_t n = c.gates.size();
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

// Halves are planned apart, so two of them can build the same function. Users
// of a repeat are pointed at the first gate with its truth table; then the
// repeat, and every other gate that no output reaches, goes. The inputs always
// stay.
void Prune(Circuit &c) {
    const std::size_t n = c.gates.size();
    std::vector<int> first(n);
    std::unordered_map<Tt, int> seen;
    for (std::size_t g = 0; g < n; ++g) {
        Gate &gate = c.gates[g];
        if (gate.op != Op::Input) {
            gate.a = first[static_cast<std::size_t>(gate.a)];
            if (gate.op != Op::Not) {
                gate.b = first[static_cast<std::size_t>(gate.b)];
            }
        }
        first[g] = seen.try_emplace(gate.tt, static_cast<int>(g)).first->second;
    }
    for (int &o : c.outputs) {
        o = first[static_cast<std::size_t>(o)];
    }
    std::vector<bool> live(n, false);
    for (int o : c.outputs) {
        live[static_cast<std::size_t>(o)] = true;
    }
    for (std::size_t g = n; g-- > 0;) {
        const Gate &gate = c.gates[g];
        if (live[g] && gate.op != Op::Input) {
            live[static_cast<std::size_t>(gate.a)] = true;
            if (gate.op != Op::Not) {
                live[static_cast<std::size_t>(gate.b)] = true;
            }
        }
    }
    std::vector<bool> dead(n);
    for (std::size_t g = 0; g < n; ++g) {
        dead[g] = !live[g] && c.gates[g].op != Op::Input;
    }
    Compact(c, dead);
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
    Compact(c, dead);
}

// The tactics tried on every S-box: a few hand-picked orders of the split
// inputs, then orders drawn from a fixed pseudo-random sequence (mt19937 is
// the same everywhere, and the shuffle is written out here, so every run draws
// the same), each taking the earliest or the latest of equal gates.
constexpr int kDrawnOrders = 20;

std::vector<Tactic> Tactics() {
    std::vector<std::array<int, 6>> orders = {
        {0, 1, 2, 3, 4, 5},
        {5, 4, 3, 2, 1, 0},
        {0, 5, 1, 4, 2, 3},
        {2, 3, 1, 4, 0, 5},
    };
    std::mt19937 draw(46);
    for (int i = 0; i < kDrawnOrders; ++i) {
        std::array<int, 6> o = {0, 1, 2, 3, 4, 5};
        for (int k = 5; k > 0; --k) {
            std::swap(o[static_cast<std::size_t>(k)], o[draw() % static_cast<unsigned>(k + 1)]);
        }
        orders.push_back(o);
    }
    std::vector<Tactic> tactics;
    for (const auto &o : orders) {
        tactics.push_back({o, false});
        tactics.push_back({o, true});
    }
    return tactics;
}

// The smallest circuit for S-box s over every order of its four outputs.
// The longest chain of gates from an input to an output.
int Depth(const Circuit &c) {
    std::vector<int> depth(c.gates.size(), 0);
    for (std::size_t g = 0; g < c.gates.size(); ++g) {
        const Gate &gate = c.gates[g];
        if (gate.op != Op::Input) {
            const int b = gate.op == Op::Not ? 0 : depth[static_cast<std::size_t>(gate.b)];
            depth[g] = 1 + std::max(depth[static_cast<std::size_t>(gate.a)], b);
        }
    }
    int most = 0;
    for (int o : c.outputs) {
        most = std::max(most, depth[static_cast<std::size_t>(o)]);
    }
    return most;
}

// Fewer gates first; at equal size the shallower circuit, which leaves the
// processor more to overlap.
bool Better(const Circuit &c, const Circuit &than) {
    if (than.gates.empty() || c.gates.size() != than.gates.size()) {
        return than.gates.empty() || c.gates.size() < than.gates.size();
    }
    return Depth(c) < Depth(than);
}

// The best circuit for S-box s over every order of its four outputs under one
// tactic, the earliest on a tie.
Circuit Derive(int s, const Tactic &tactic) {
    Circuit best;
    std::array<int, 4> order = {0, 1, 2, 3};
    do {
        Circuit c;
        for (int k = 0; k < 6; ++k) {
            c.gates.push_back({InputTt(k), Op::Input, k, 0});
        }
        Search search(c, tactic);
        for (int bit : order) {
            c.outputs[bit] = search.Solve(OutputTt(s, bit));
        }
        Prune(c);
        FoldNots(c);
        if (Better(c, best)) {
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
    // Independent searches of some seconds each, shared out over the cores;
    // the smallest circuit of each S-box wins, the earliest tactic on a tie.
    const std::vector<Tactic> tactics = Tactics();
    std::vector<Circuit> found(8 * tactics.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned w = 0; w < cores; ++w) {
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < found.size();) {
                found[i] =
                    Derive(static_cast<int>(i / tactics.size()), tactics[i % tactics.size()]);
            }
        });
    }
    for (auto &w : workers) {
        w.join();
    }
    std::vector<Circuit> circuits(8);
    for (std::size_t i = 0; i < found.size(); ++i) {
        Circuit &best = circuits[i / tactics.size()];
        if (Better(found[i], best)) {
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
