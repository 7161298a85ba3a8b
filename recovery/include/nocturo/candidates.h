// SPDX-License-Identifier: MIT
// The candidate passwords a recovery search tries, from what the owner of a
// container remembers: a mask, a word list with or without rules, the
// variants of a typed password. Each source gives its candidates in one
// fixed order, each under its number, so that a search can be cut into
// shares for many machines and resumed at the number where it stopped.
//
// A candidate is the password's 8-bit form as the derivation takes it, in
// the code page the container's handheld typed in. Candidates are secrets:
// every buffer that held one is wiped before it is let go, and no source
// writes one anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "nocturo/keying.h"
#include "nocturo/wipe.h"

namespace noc::recovery {

struct Candidate {
    char text[kPasswordCopy] = {}; // zero-terminated, as PasswordToKey reads it
    std::size_t length = 0;        // 1 to kPasswordBytes - 1
    std::uint64_t number = 0;      // its place in its source's order

    Candidate() = default;
    Candidate(const Candidate &) = default;
    Candidate &operator=(const Candidate &) = default;
    ~Candidate() { SecureWipe(text, sizeof text); }
};

enum class SourceResult {
    Candidate, // the next candidate is out
    End,       // there is none at or after the number reached
    Failed,    // the source cannot go on; Failure says why
};

// A run of candidates of up to kShortPassword characters, all of one length,
// numbered first, first + 1, ... first + count - 1; each one's 8-bit form in
// 8 bytes, filled with spaces as the derivation fills it
// (ShortPasswordFirstKeys).
struct ShortRun {
    std::uint64_t first = 0;
    std::size_t length = 0;
    std::size_t count = 0;
};

// Numbers run from 0 in the source's order. Each stands for at most one
// candidate; some stand for none (a word-list line that is no password, a
// rule's rejection, an output keyed like an earlier one of the same word),
// so that a number means the same thing in every run, on every machine,
// whatever was skipped. A mask's numbers are its candidates, one for one.
class CandidateSource {
  public:
    virtual ~CandidateSource() = default;

    // How many numbers the source stands for: a source's own run from 0 to
    // Count() - 1, a share's are those of its source that are its own.
    // For --dry-run and progress; a word list's count its lines' numbers,
    // skipped ones included. Empty when that cannot be known before the
    // end (a word list read from a stream) or finding out failed. A file's
    // word list is read through once to count it.
    [[nodiscard]] virtual std::optional<std::uint64_t> Count() = 0;
    // The numbers that go together into a share: a word list's block is a
    // word's rule outputs, which are tried against each other; 1 for the
    // others.
    [[nodiscard]] virtual std::uint64_t Block() const { return 1; }
    // The number Next goes on from: every number below it that Next would
    // reach has been given or passed over. What a session records, to Seek
    // to when it resumes.
    [[nodiscard]] virtual std::uint64_t Position() const = 0;
    // Next will give the first candidate numbered at or after number. False
    // when the source cannot go there: a stream asked to go back, a read
    // that failed.
    [[nodiscard]] virtual bool Seek(std::uint64_t number) = 0;
    // The next candidate in number order, into out.
    [[nodiscard]] virtual SourceResult Next(Candidate &out) = 0;
    // The next candidates at once, as Next would give them: at most most of
    // them, numbered below end, into forms (8 bytes each). A source that can
    // gives them so when they run on in numbers, as a mask's do, so that a
    // search spends next to nothing a candidate on making them. An empty run
    // says nothing more: Next gives the next candidate, whatever it is.
    [[nodiscard]] virtual ShortRun NextShort(std::uint64_t end, std::uint8_t *forms,
                                             std::size_t most) {
        (void)end, (void)forms, (void)most;
        return {};
    }
    // Why the source failed, in the system's words where it gave some;
    // empty while it has not.
    [[nodiscard]] virtual std::u16string Failure() const { return {}; }
};

// The share-th of shares disjoint shares of a source (share from 0): block
// b, the numbers from b * Block() on, belongs to share b mod shares, so the
// shares together hold every number exactly once whether or not the count
// is known, and each moves through the source's order as fast as the
// others, the likelier candidates first in all of them. Candidates keep the
// source's numbers, which is what a session records and resumes from.
class Share final : public CandidateSource {
  public:
    // shares at least 1 and share below it (taken modulo shares).
    Share(CandidateSource &source, std::uint64_t share, std::uint64_t shares);

    [[nodiscard]] std::optional<std::uint64_t> Count() override;
    [[nodiscard]] std::uint64_t Block() const override { return source_.Block(); }
    [[nodiscard]] std::uint64_t Position() const override;
    [[nodiscard]] bool Seek(std::uint64_t number) override;
    [[nodiscard]] SourceResult Next(Candidate &out) override;
    [[nodiscard]] std::u16string Failure() const override { return source_.Failure(); }

  private:
    // The first number at or after number that is this share's; empty past
    // the last number there can be.
    [[nodiscard]] std::optional<std::uint64_t> FirstOwnFrom(std::uint64_t number) const;

    CandidateSource &source_;
    std::uint64_t share_;
    std::uint64_t shares_;
};

} // namespace noc::recovery
