// SPDX-License-Identifier: MIT
// Candidates from a word list, UTF-8 lines (a CRLF ending and a byte-order
// mark are tolerated), each made into the code page's bytes as the
// password dialog makes it, and optionally passed through every rule of a
// rule set.
//
// Numbers are word-major: line k's rule r is number k * rules + r (without
// rules, number k). An owner's list holds the words remembered, likeliest
// first, and a rule file's rules come in the order of how often they find
// a password: a word's variants are likelier than the next, less certain
// word, which rule-major would try unchanged first of all. A stream needs
// no count and no second reading, and a word's outputs are told apart by
// key in a set no larger than the rule count. Every line has its numbers,
// also one that gives no candidate (not UTF-8, a character the code page
// lacks, longer than the dialog reads, empty), so a number means one thing
// in every run.
//
// Keys: no two candidates of one word share a key (its rule outputs are
// kept by key class, at most one set of the rule count). Across words the
// same key may come again, from a list's repeated lines or from two words
// that rules make alike: telling those apart would take a set of
// everything, and memory stays flat for a list of any length.
//
// Seeking forward reads on, counting lines; seeking back starts the input
// again, which a stream cannot: a session on standard input resumes only
// forward. Count reads a file through once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nocturo/candidates.h"
#include "nocturo/rules.h"
#include "nocturo/text_input.h"

namespace noc::recovery {

class CodePageForm;
class KeySet;

// What became of the lines read so far and of their rule outputs.
struct WordListTally {
    std::uint64_t lines = 0;         // read, with or without a candidate
    std::uint64_t notText = 0;       // not UTF-8, or holding a zero
    std::uint64_t notInCodePage = 0; // a character the code page has no form of
    std::uint64_t tooLong = 0;       // longer than the password dialog reads
    std::uint64_t empty = 0;
    std::uint64_t rejected = 0; // rule outputs rejected, or no password
    std::uint64_t sameKey = 0;  // rule outputs keyed like an earlier one of their word
};

class WordListSource final : public CandidateSource {
  public:
    // rules: null for the words as they are.
    WordListSource(std::unique_ptr<TextInput> input, unsigned codePage,
                   std::shared_ptr<const RuleSet> rules = nullptr);
    ~WordListSource() override;
    WordListSource(const WordListSource &) = delete;
    WordListSource &operator=(const WordListSource &) = delete;

    [[nodiscard]] std::optional<std::uint64_t> Count() override;
    [[nodiscard]] std::uint64_t Block() const override { return block_; }
    [[nodiscard]] std::uint64_t Position() const override;
    [[nodiscard]] bool Seek(std::uint64_t number) override;
    [[nodiscard]] SourceResult Next(Candidate &out) override;
    [[nodiscard]] std::u16string Failure() const override { return failure_; }

    [[nodiscard]] const WordListTally &Tally() const { return tally_; }

  private:
    enum class LineResult { Line, End, Failed };
    LineResult ReadLine();
    LineResult SkipLine();
    bool Fill();
    bool Restart();
    bool TakeWord();
    void ReplayRules(std::uint64_t from, std::uint64_t to);
    bool Fail(std::u16string reason);

    std::unique_ptr<TextInput> input_;
    std::unique_ptr<CodePageForm> form_;
    std::shared_ptr<const RuleSet> rules_;
    std::uint64_t block_;

    std::vector<char> buffer_; // what the input delivered, from at_ to end_
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool inputEnded_ = false;
    std::uint64_t nextLine_ = 0; // the number of the line ReadLine reads next

    std::vector<char> line_; // the last line read, without its ending
    bool lineTooLong_ = false;
    std::u32string chars_; // its characters, kept for their room

    bool haveWord_ = false;
    std::uint64_t wordLine_ = 0;
    std::uint64_t nextRule_ = 0;
    char word_[kPasswordCopy] = {};
    std::size_t wordLength_ = 0;
    std::unique_ptr<KeySet> seen_; // the current word's outputs so far

    std::optional<std::uint64_t> lines_;
    bool failed_ = false;
    std::u16string failure_;
    WordListTally tally_;
};

} // namespace noc::recovery
