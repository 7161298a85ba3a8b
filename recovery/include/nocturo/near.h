// SPDX-License-Identifier: MIT
// The passwords a person plausibly typed instead of the one they type now,
// most likely first, for the owner who almost remembers: the window runs
// this search on the password just typed.
//
// The order, kinds of typo as typing studies rank them (Caps Lock and a
// slipped Shift lead, then a key missed, struck twice or its neighbour):
//   the password itself, then its form in the other code pages when it
//   has characters beyond ASCII (the handheld may have had another);
//   case: Caps Lock on, the first character's Shift, all lower, all upper,
//   capitalised, Caps Lock pressed before character k or released there;
//   one slip at the keyboard: a character's Shift, a key missed, a key
//   struck twice, a neighbouring key instead, a neighbour struck with it
//   (before or after), two neighbours swapped;
//   one character of the code page (its one-byte characters) put in place
//   of one, or added;
//   two slips: every case variant and keyboard slip above, given each of
//   those again.
// Slips at one kind go by position: the last character, the first, then
// the others in order, where people slip most. Neighbours are the keys that
// touch on the standard PC layouts' rows of keycaps: US and UK English,
// German, French, Russian; all of them unless told.
//
// The list is built at once and held: a 10-character password makes some
// forty thousand variants, under half a megabyte, in a few milliseconds.
// Variants that key alike are kept once, the first, by the derivation's
// rule of equal keys. A very long password's list ends once it holds the
// capacity's bytes, inside its two-slip part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nocturo/candidates.h"

namespace noc::recovery {

class KeySet;
class NearBuilder;

enum class KeyboardLayout : unsigned {
    Us = 1u << 0,
    Uk = 1u << 1,
    German = 1u << 2,
    French = 1u << 3,
    Russian = 1u << 4,
};
inline constexpr unsigned kEveryLayout = 0x1F;

enum class NearKind : std::uint8_t {
    Typed,
    OtherCodePage,
    CapsLock,
    FirstShift,
    AllLower,
    AllUpper,
    Capitalised,
    CapsLockFrom,  // Caps Lock pressed before a character
    CapsLockUntil, // Caps Lock on, released before a character
    Shift,         // one character's Shift
    Missed,        // a key not struck
    Doubled,       // a key struck twice
    Neighbour,     // a neighbouring key instead
    NeighbourToo,  // a neighbouring key struck with it
    Swapped,       // two neighbours in the other order
    Substituted,   // a character of the code page instead of one
    Inserted,      // a character of the code page more
    TwoSlips,
};

struct NearOptions {
    unsigned layouts = kEveryLayout;  // KeyboardLayout bits
    std::size_t capacity = 16u << 20; // bytes of variants held at most
};

class NearSource final : public CandidateSource {
  public:
    // typed: the text of the password box, UTF-16.
    NearSource(std::u16string_view typed, unsigned codePage, const NearOptions &options = {});
    ~NearSource() override;
    NearSource(const NearSource &) = delete;
    NearSource &operator=(const NearSource &) = delete;

    [[nodiscard]] std::optional<std::uint64_t> Count() override { return starts_.size(); }
    [[nodiscard]] std::uint64_t Position() const override { return next_; }
    [[nodiscard]] bool Seek(std::uint64_t number) override;
    [[nodiscard]] SourceResult Next(Candidate &out) override;
    [[nodiscard]] std::u16string Failure() const override { return failure_; }

    // What kind of typo a number's variant is, for telling the owner.
    [[nodiscard]] NearKind KindOf(std::uint64_t number) const { return kinds_.at(number); }

  private:
    friend class NearBuilder;
    // Keeps the 8-bit form when its key is new and there is room.
    bool Add(const char *text, std::size_t length, NearKind kind);
    [[nodiscard]] bool Full() const { return full_; }

    std::vector<char> texts_;           // the variants, one after another
    std::vector<std::uint32_t> starts_; // where each begins
    std::vector<NearKind> kinds_;
    std::unique_ptr<KeySet> seen_;
    std::size_t capacity_;
    bool full_ = false;
    std::uint64_t next_ = 0;
    std::u16string failure_;
};

} // namespace noc::recovery
