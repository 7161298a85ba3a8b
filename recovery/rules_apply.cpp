// SPDX-License-Identifier: MIT
// The rule functions at work on a word's bytes.
#include <algorithm>
#include <array>
#include <cstring>

#include "nocturo/rules.h"
#include "nocturo/wipe.h"

namespace noc::recovery {
namespace {

// The longest word a rule may make on its way, hashcat's own bound: a
// function that would make it longer leaves the word as it is, as there.
constexpr std::size_t kLongest = 255;
constexpr std::size_t kWork = kLongest + 1;

struct Text {
    char bytes[kWork];
    std::size_t length = 0;
    ~Text() { SecureWipe(bytes, sizeof bytes); }
};

struct Work {
    Text word;
    Text memory; // the word as the rule began, until M
};

enum class Step { Go, Reject };
using Function = Step (*)(const RuleFunction &, Work &);

bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
char Lower(char c) {
    return IsUpper(c) ? static_cast<char>(c + 32) : c;
}
char Upper(char c) {
    return IsLower(c) ? static_cast<char>(c - 32) : c;
}
char Toggle(char c) {
    return IsLower(c) ? Upper(c) : Lower(c);
}

// Inserts count bytes at at, unless the word would outgrow kLongest.
Step Insert(Text &text, std::size_t at, const char *bytes, std::size_t count) {
    if (text.length + count > kLongest)
        return Step::Go;
    std::memmove(text.bytes + at + count, text.bytes + at, text.length - at);
    std::memcpy(text.bytes + at, bytes, count);
    text.length += count;
    return Step::Go;
}

void Erase(Text &text, std::size_t at, std::size_t count) {
    std::memmove(text.bytes + at, text.bytes + at + count, text.length - at - count);
    text.length -= count;
}

// Inserts a copy of the word's own bytes [from, from + count) at at.
Step InsertOwn(Text &text, std::size_t at, std::size_t from, std::size_t count) {
    char copy[kWork];
    std::memcpy(copy, text.bytes + from, count);
    const Step step = Insert(text, at, copy, count);
    SecureWipe(copy, count);
    return step;
}

Step Repeat(Text &text, std::size_t at, char c, std::size_t count) {
    char run[kWork];
    if (text.length + count > kLongest)
        return Step::Go;
    std::memset(run, c, count);
    const Step step = Insert(text, at, run, count);
    SecureWipe(run, count);
    return step;
}

template <char (*Change)(char)> Step EachByte(const RuleFunction &, Work &work) {
    for (std::size_t i = 0; i < work.word.length; ++i)
        work.word.bytes[i] = Change(work.word.bytes[i]);
    return Step::Go;
}

template <char (*First)(char), char (*Rest)(char)>
Step FirstAndRest(const RuleFunction &, Work &work) {
    for (std::size_t i = 0; i < work.word.length; ++i)
        work.word.bytes[i] = i == 0 ? First(work.word.bytes[i]) : Rest(work.word.bytes[i]);
    return Step::Go;
}

template <char (*Change)(char)> Step AtN(const RuleFunction &f, Work &work) {
    if (f.n < work.word.length)
        work.word.bytes[f.n] = Change(work.word.bytes[f.n]);
    return Step::Go;
}

char ShiftLeft(char c) {
    return static_cast<char>(static_cast<unsigned char>(c) << 1);
}
char ShiftRight(char c) {
    return static_cast<char>(static_cast<unsigned char>(c) >> 1);
}
char Increment(char c) {
    return static_cast<char>(static_cast<unsigned char>(c) + 1);
}
char Decrement(char c) {
    return static_cast<char>(static_cast<unsigned char>(c) - 1);
}

// Lower case, then upper case at the start and after each separator of
// the lowered word: from the end, so that each test sees a character not
// yet raised (hashcat raises the p of "apple" under ea).
Step TitleAfter(char separator, Work &work) {
    Text &w = work.word;
    for (std::size_t i = 0; i < w.length; ++i)
        w.bytes[i] = Lower(w.bytes[i]);
    for (std::size_t i = w.length; i-- > 1;) {
        if (w.bytes[i - 1] == separator)
            w.bytes[i] = Upper(w.bytes[i]);
    }
    if (w.length > 0)
        w.bytes[0] = Upper(w.bytes[0]);
    return Step::Go;
}

Step Title(const RuleFunction &, Work &work) {
    return TitleAfter(' ', work);
}
Step TitleWith(const RuleFunction &f, Work &work) {
    return TitleAfter(f.x, work);
}

// Toggles the letter after the separator's instance number n (from 0).
Step ToggleAfterNth(const RuleFunction &f, Work &work) {
    Text &w = work.word;
    std::size_t seen = 0;
    for (std::size_t i = 0; i + 1 < w.length; ++i) {
        if (w.bytes[i] == f.x && seen++ == f.n) {
            w.bytes[i + 1] = Toggle(w.bytes[i + 1]);
            break;
        }
    }
    return Step::Go;
}

Step Nothing(const RuleFunction &, Work &) {
    return Step::Go;
}

Step Reverse(const RuleFunction &, Work &work) {
    std::reverse(work.word.bytes, work.word.bytes + work.word.length);
    return Step::Go;
}

Step Duplicate(const RuleFunction &, Work &work) {
    return InsertOwn(work.word, work.word.length, 0, work.word.length);
}

// All the copies or none, as each function grows the word whole or not.
Step DuplicateTimes(const RuleFunction &f, Work &work) {
    const std::size_t length = work.word.length;
    if (length * (f.n + 1u) > kLongest)
        return Step::Go;
    for (std::size_t k = 0; k < f.n; ++k)
        (void)InsertOwn(work.word, work.word.length, 0, length);
    return Step::Go;
}

Step Reflect(const RuleFunction &, Work &work) {
    const std::size_t length = work.word.length;
    if (2 * length > kLongest)
        return Step::Go;
    (void)InsertOwn(work.word, length, 0, length);
    std::reverse(work.word.bytes + length, work.word.bytes + 2 * length);
    return Step::Go;
}

Step RotateLeft(const RuleFunction &, Work &work) {
    if (work.word.length > 0)
        std::rotate(work.word.bytes, work.word.bytes + 1, work.word.bytes + work.word.length);
    return Step::Go;
}

Step RotateRight(const RuleFunction &, Work &work) {
    if (work.word.length > 0)
        std::rotate(work.word.bytes, work.word.bytes + work.word.length - 1,
                    work.word.bytes + work.word.length);
    return Step::Go;
}

Step Append(const RuleFunction &f, Work &work) {
    return Insert(work.word, work.word.length, &f.x, 1);
}
Step Prepend(const RuleFunction &f, Work &work) {
    return Insert(work.word, 0, &f.x, 1);
}

Step DeleteFirst(const RuleFunction &, Work &work) {
    if (work.word.length > 0)
        Erase(work.word, 0, 1);
    return Step::Go;
}

Step DeleteLast(const RuleFunction &, Work &work) {
    if (work.word.length > 0)
        --work.word.length;
    return Step::Go;
}

Step DeleteAt(const RuleFunction &f, Work &work) {
    if (f.n < work.word.length)
        Erase(work.word, f.n, 1);
    return Step::Go;
}

// Only a range that lies wholly inside the word is taken, as hashcat does.
bool RangeInside(const RuleFunction &f, const Text &w) {
    return f.n < w.length && f.n + f.m <= w.length;
}

Step Extract(const RuleFunction &f, Work &work) {
    if (RangeInside(f, work.word)) {
        std::memmove(work.word.bytes, work.word.bytes + f.n, f.m);
        work.word.length = f.m;
    }
    return Step::Go;
}

Step Omit(const RuleFunction &f, Work &work) {
    if (RangeInside(f, work.word))
        Erase(work.word, f.n, f.m);
    return Step::Go;
}

Step InsertAt(const RuleFunction &f, Work &work) {
    return f.n <= work.word.length ? Insert(work.word, f.n, &f.x, 1) : Step::Go;
}

Step Overwrite(const RuleFunction &f, Work &work) {
    if (f.n < work.word.length)
        work.word.bytes[f.n] = f.x;
    return Step::Go;
}

Step Truncate(const RuleFunction &f, Work &work) {
    work.word.length = std::min<std::size_t>(work.word.length, f.n);
    return Step::Go;
}

Step Replace(const RuleFunction &f, Work &work) {
    std::replace(work.word.bytes, work.word.bytes + work.word.length, f.x, f.y);
    return Step::Go;
}

Step Purge(const RuleFunction &f, Work &work) {
    char *end = std::remove(work.word.bytes, work.word.bytes + work.word.length, f.x);
    work.word.length = static_cast<std::size_t>(end - work.word.bytes);
    return Step::Go;
}

Step DuplicateFirst(const RuleFunction &f, Work &work) {
    return work.word.length > 0 ? Repeat(work.word, 0, work.word.bytes[0], f.n) : Step::Go;
}

Step DuplicateLast(const RuleFunction &f, Work &work) {
    const std::size_t n = work.word.length;
    return n > 0 ? Repeat(work.word, n, work.word.bytes[n - 1], f.n) : Step::Go;
}

Step DuplicateEach(const RuleFunction &, Work &work) {
    if (2 * work.word.length > kLongest)
        return Step::Go;
    for (std::size_t i = work.word.length; i-- > 0;)
        (void)InsertOwn(work.word, i, i, 1);
    return Step::Go;
}

void SwapAt(Text &w, std::size_t a, std::size_t b) {
    if (a < w.length && b < w.length)
        std::swap(w.bytes[a], w.bytes[b]);
}

Step SwapFront(const RuleFunction &, Work &work) {
    SwapAt(work.word, 0, 1);
    return Step::Go;
}

Step SwapBack(const RuleFunction &, Work &work) {
    if (work.word.length >= 2)
        SwapAt(work.word, work.word.length - 2, work.word.length - 1);
    return Step::Go;
}

Step SwapNM(const RuleFunction &f, Work &work) {
    SwapAt(work.word, f.n, f.m);
    return Step::Go;
}

Step TakeNext(const RuleFunction &f, Work &work) {
    if (f.n + 1u < work.word.length)
        work.word.bytes[f.n] = work.word.bytes[f.n + 1];
    return Step::Go;
}

Step TakePrevious(const RuleFunction &f, Work &work) {
    if (f.n >= 1 && f.n < work.word.length)
        work.word.bytes[f.n] = work.word.bytes[f.n - 1];
    return Step::Go;
}

Step BlockFront(const RuleFunction &f, Work &work) {
    return f.n <= work.word.length ? InsertOwn(work.word, 0, 0, f.n) : Step::Go;
}

Step BlockBack(const RuleFunction &f, Work &work) {
    const std::size_t n = work.word.length;
    return f.n <= n ? InsertOwn(work.word, n, n - f.n, f.n) : Step::Go;
}

Step Memorize(const RuleFunction &, Work &work) {
    std::memcpy(work.memory.bytes, work.word.bytes, work.word.length);
    work.memory.length = work.word.length;
    return Step::Go;
}

Step AppendMemory(const RuleFunction &, Work &work) {
    return Insert(work.word, work.word.length, work.memory.bytes, work.memory.length);
}

Step PrependMemory(const RuleFunction &, Work &work) {
    return Insert(work.word, 0, work.memory.bytes, work.memory.length);
}

// Out of range, hashcat rejects rather than clamps.
Step InsertMemory(const RuleFunction &f, Work &work) {
    if (f.m == 0 || f.n + f.m > work.memory.length || f.i > work.word.length)
        return Step::Reject;
    return Insert(work.word, f.i, work.memory.bytes + f.n, f.m);
}

Step RejectUnchanged(const RuleFunction &, Work &work) {
    const bool same = work.word.length == work.memory.length &&
                      std::memcmp(work.word.bytes, work.memory.bytes, work.word.length) == 0;
    return same ? Step::Reject : Step::Go;
}

Step Keep(bool kept) {
    return kept ? Step::Go : Step::Reject;
}

std::size_t Occurrences(const Text &w, char c) {
    return static_cast<std::size_t>(std::count(w.bytes, w.bytes + w.length, c));
}

Step RejectLonger(const RuleFunction &f, Work &work) {
    return Keep(work.word.length <= f.n);
}
Step RejectShorter(const RuleFunction &f, Work &work) {
    return Keep(work.word.length >= f.n);
}
Step RejectOtherLength(const RuleFunction &f, Work &work) {
    return Keep(work.word.length == f.n);
}
Step RejectContaining(const RuleFunction &f, Work &work) {
    return Keep(Occurrences(work.word, f.x) == 0);
}
Step RejectLacking(const RuleFunction &f, Work &work) {
    return Keep(Occurrences(work.word, f.x) != 0);
}
Step RejectOtherFirst(const RuleFunction &f, Work &work) {
    return Keep(work.word.length > 0 && work.word.bytes[0] == f.x);
}
Step RejectOtherLast(const RuleFunction &f, Work &work) {
    return Keep(work.word.length > 0 && work.word.bytes[work.word.length - 1] == f.x);
}
Step RejectOtherAt(const RuleFunction &f, Work &work) {
    return Keep(f.n < work.word.length && work.word.bytes[f.n] == f.x);
}
Step RejectFewer(const RuleFunction &f, Work &work) {
    return Keep(Occurrences(work.word, f.x) >= f.n);
}

struct Entry {
    char name;
    Function function;
};

constexpr Entry kFunctions[] = {
    {':', Nothing},
    {'l', EachByte<Lower>},
    {'u', EachByte<Upper>},
    {'t', EachByte<Toggle>},
    {'c', FirstAndRest<Upper, Lower>},
    {'C', FirstAndRest<Lower, Upper>},
    {'T', AtN<Toggle>},
    {'E', Title},
    {'e', TitleWith},
    {'3', ToggleAfterNth},
    {'r', Reverse},
    {'d', Duplicate},
    {'p', DuplicateTimes},
    {'f', Reflect},
    {'{', RotateLeft},
    {'}', RotateRight},
    {'$', Append},
    {'^', Prepend},
    {'[', DeleteFirst},
    {']', DeleteLast},
    {'D', DeleteAt},
    {'x', Extract},
    {'O', Omit},
    {'i', InsertAt},
    {'o', Overwrite},
    {'\'', Truncate},
    {'s', Replace},
    {'@', Purge},
    {'z', DuplicateFirst},
    {'Z', DuplicateLast},
    {'q', DuplicateEach},
    {'k', SwapFront},
    {'K', SwapBack},
    {'*', SwapNM},
    {'L', AtN<ShiftLeft>},
    {'R', AtN<ShiftRight>},
    {'+', AtN<Increment>},
    {'-', AtN<Decrement>},
    {'.', TakeNext},
    {',', TakePrevious},
    {'y', BlockFront},
    {'Y', BlockBack},
    {'M', Memorize},
    {'4', AppendMemory},
    {'6', PrependMemory},
    {'X', InsertMemory},
    {'Q', RejectUnchanged},
    {'<', RejectLonger},
    {'>', RejectShorter},
    {'_', RejectOtherLength},
    {'!', RejectContaining},
    {'/', RejectLacking},
    {'(', RejectOtherFirst},
    {')', RejectOtherLast},
    {'=', RejectOtherAt},
    {'%', RejectFewer},
};

const std::array<Function, 128> &FunctionTable() {
    static const std::array<Function, 128> table = [] {
        std::array<Function, 128> byName{};
        for (const Entry &entry : kFunctions)
            byName[static_cast<unsigned char>(entry.name)] = entry.function;
        return byName;
    }();
    return table;
}

bool IsPassword(const Text &w) {
    return w.length > 0 && w.length < kPasswordBytes &&
           std::memchr(w.bytes, 0, w.length) == nullptr;
}

} // namespace

bool RuleSet::Apply(std::size_t index, const char *word, std::size_t length, char *out,
                    std::size_t *outLength) const {
    *outLength = 0;
    out[0] = 0;
    if (length > kWork)
        return false;
    Work work;
    std::memcpy(work.word.bytes, word, length);
    work.word.length = length;
    std::memcpy(work.memory.bytes, word, length);
    work.memory.length = length;
    const std::array<Function, 128> &table = FunctionTable();
    for (const RuleFunction &function : rules_[index]) {
        const Function run = table[static_cast<unsigned char>(function.name) & 0x7F];
        if (run == nullptr || run(function, work) == Step::Reject)
            return false;
    }
    if (!IsPassword(work.word))
        return false;
    std::memcpy(out, work.word.bytes, work.word.length);
    out[work.word.length] = 0;
    *outLength = work.word.length;
    return true;
}

} // namespace noc::recovery
