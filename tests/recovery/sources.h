// SPDX-License-Identifier: MIT
// What the candidate sources' tests share: a plain enumeration to compare
// with, word lists held in memory, keys by the real derivation, and the
// machine's code pages for the pages beyond 1252.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nocturo/candidates.h"
#include "nocturo/keying.h"
#include "nocturo/services.h"
#include "nocturo/system.h"
#include "nocturo/text_input.h"

namespace noc::recovery::test {

struct Tried {
    std::uint64_t number;
    std::string text;
    bool operator==(const Tried &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const Tried &tried) {
    return out << tried.number << ":" << tried.text;
}

// Every candidate from where the source stands to its end, or to most.
inline std::vector<Tried> Enumerate(CandidateSource &source, std::size_t most = SIZE_MAX) {
    std::vector<Tried> all;
    Candidate candidate;
    while (all.size() < most) {
        const SourceResult result = source.Next(candidate);
        EXPECT_NE(result, SourceResult::Failed);
        if (result != SourceResult::Candidate)
            break;
        EXPECT_EQ(std::strlen(candidate.text), candidate.length);
        all.push_back({candidate.number, std::string(candidate.text, candidate.length)});
    }
    return all;
}

// The first candidate at or after number, after a Seek there; empty text
// at the end.
inline Tried At(CandidateSource &source, std::uint64_t number) {
    EXPECT_TRUE(source.Seek(number));
    Candidate candidate;
    if (source.Next(candidate) != SourceResult::Candidate)
        return {UINT64_MAX, {}};
    return {candidate.number, std::string(candidate.text, candidate.length)};
}

inline std::string Key(const std::string &password) {
    std::uint8_t key[8];
    EXPECT_TRUE(PasswordToKey(key, password.c_str(), 32));
    return std::string(reinterpret_cast<const char *>(key), sizeof key);
}

// A word list in memory: a file, which starts again when asked, or a
// stream, which cannot.
class MemoryInput final : public TextInput {
  public:
    MemoryInput(std::string text, bool restartable, std::size_t piece = 7)
        : text_(std::move(text)), restartable_(restartable), piece_(piece) {}

    bool Read(char *buffer, std::size_t capacity, std::size_t *delivered) override {
        const std::size_t count = std::min({capacity, piece_, text_.size() - at_});
        std::memcpy(buffer, text_.data() + at_, count);
        at_ += count;
        *delivered = count;
        ++reads_;
        return true;
    }
    bool CanRestart() const override { return restartable_; }
    bool Restart() override {
        at_ = 0;
        ++restarts_;
        return restartable_;
    }

    int Restarts() const { return restarts_; }

  private:
    std::string text_;
    bool restartable_;
    std::size_t piece_; // small, so that lines straddle reads
    std::size_t at_ = 0;
    int reads_ = 0;
    int restarts_ = 0;
};

// The code pages beyond the built-in 1252, as the programs install them.
class WithCodePages : public ::testing::Test {
  protected:
    const plat::Installed installed_{
        plat::Services{.codePages = plat::MachineServices().codePages}};
};

} // namespace noc::recovery::test
