// SPDX-License-Identifier: MIT
// What every source promises a search over many machines and sessions:
// shares that together hold every candidate exactly once, and a session
// stopped anywhere that resumes to try every candidate exactly once.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nocturo/mask.h"
#include "nocturo/near.h"
#include "nocturo/wordlist.h"
#include "sources.h"

namespace noc::recovery {
namespace {

using test::Enumerate;
using test::MemoryInput;
using test::Tried;

const std::string kWords = "abc\nABC\nxy\n\nAbc\nbad\xFF\nzz\n";
const char kRules[] = ":\nl\nu\nc\n$ \nT0\n";

std::unique_ptr<CandidateSource> WordList(bool restartable) {
    return std::make_unique<WordListSource>(std::make_unique<MemoryInput>(kWords, restartable),
                                            1252, ParseRules(kRules, 1252).rules);
}

struct Kind {
    const char *name;
    std::function<std::unique_ptr<CandidateSource>()> make; // a fresh one, as a new process has
};

std::vector<Kind> Kinds() {
    return {
        {"a mask", [] { return MakeMaskSource({.mask = "?d?l", .increment = true}, 1252).source; }},
        {"a word list file with rules", [] { return WordList(true); }},
        {"a word list stream with rules", [] { return WordList(false); }},
        {"near variants", [] { return std::make_unique<NearSource>(u"cat", 1252); }},
    };
}

bool Before(const Tried &a, const Tried &b) {
    return a.number < b.number;
}

TEST(Shares, DisjointAndTogetherEveryCandidateOnce) {
    for (const Kind &kind : Kinds()) {
        const std::vector<Tried> plain = Enumerate(*kind.make());
        ASSERT_FALSE(plain.empty()) << kind.name;
        for (const std::uint64_t shares : {1u, 2u, 3u, 7u}) {
            SCOPED_TRACE(std::string(kind.name) + ", shares " + std::to_string(shares));
            std::vector<Tried> together;
            std::uint64_t counted = 0;
            for (std::uint64_t k = 0; k < shares; ++k) {
                auto source = kind.make();
                Share share(*source, k, shares);
                for (const Tried &tried : Enumerate(share)) {
                    EXPECT_EQ(tried.number / source->Block() % shares, k) << tried;
                    together.push_back(tried);
                }
                counted += share.Count().value_or(0);
            }
            std::sort(together.begin(), together.end(), Before);
            EXPECT_EQ(together, plain);
            if (auto all = kind.make()->Count()) {
                EXPECT_EQ(counted, *all);
            }
        }
    }
}

// A mask's numbers are its candidates, so its shares' numbers are all of
// [0, Count) exactly, each share holding what its Count says.
TEST(Shares, AMasksSharesCoverItsNumbers) {
    for (const std::uint64_t shares : {1u, 2u, 3u, 7u}) {
        std::vector<std::uint64_t> numbers;
        std::uint64_t count = 0;
        for (std::uint64_t k = 0; k < shares; ++k) {
            auto mask = MakeMaskSource({.mask = "?d?d?d"}, 1252).source;
            count = mask->Count().value_or(0);
            Share share(*mask, k, shares);
            const std::vector<Tried> own = Enumerate(share);
            EXPECT_EQ(own.size(), share.Count().value_or(0));
            for (const Tried &tried : own)
                numbers.push_back(tried.number);
        }
        std::sort(numbers.begin(), numbers.end());
        ASSERT_EQ(numbers.size(), count);
        for (std::uint64_t n = 0; n < count; ++n)
            ASSERT_EQ(numbers[n], n);
    }
}

// Stopped after some candidates, the session keeps Position(); a new
// process makes the source again and seeks there.
std::vector<Tried> StopAndResume(const Kind &kind, std::size_t stopAfter, std::uint64_t share,
                                 std::uint64_t shares) {
    auto first = kind.make();
    Share firstShare(*first, share, shares);
    std::vector<Tried> tried = Enumerate(firstShare, stopAfter);
    const std::uint64_t resumeAt = firstShare.Position();
    auto second = kind.make();
    Share secondShare(*second, share, shares);
    EXPECT_TRUE(secondShare.Seek(resumeAt));
    const std::vector<Tried> rest = Enumerate(secondShare);
    tried.insert(tried.end(), rest.begin(), rest.end());
    return tried;
}

TEST(Sessions, AResumedSessionTriesEveryCandidateExactlyOnce) {
    for (const Kind &kind : Kinds()) {
        for (const std::uint64_t shares : {1u, 3u}) {
            const auto whole = [&] {
                auto source = kind.make();
                Share share(*source, shares - 1, shares);
                return Enumerate(share);
            }();
            // Every stop among the first, which are inside the first words'
            // rules, then a few across the rest and at its end.
            std::vector<std::size_t> stops;
            for (std::size_t stop = 0; stop <= whole.size(); ++stop) {
                if (stop < 40 || stop % (whole.size() / 8 + 1) == 0 || stop + 2 > whole.size())
                    stops.push_back(stop);
            }
            for (const std::size_t stop : stops) {
                ASSERT_EQ(StopAndResume(kind, stop, shares - 1, shares), whole)
                    << kind.name << ", stopped after " << stop << " of share " << shares - 1;
            }
        }
    }
}

} // namespace
} // namespace noc::recovery
