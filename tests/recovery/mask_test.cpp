// SPDX-License-Identifier: MIT
// Masks: where a password lies in a mask's order, the syntax and its
// refusals, and keys tried once exactly, against the real derivation.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nocturo/mask.h"
#include "sources.h"

namespace noc::recovery {
namespace {

using test::At;
using test::Enumerate;
using test::Key;
using test::Tried;

std::unique_ptr<CandidateSource> Mask(const MaskRequest &request, unsigned codePage = 1252) {
    MaskResult result = MakeMaskSource(request, codePage);
    EXPECT_EQ(result.error, MaskError::None) << request.mask;
    return std::move(result.source);
}

struct Placed {
    const char *why;
    MaskRequest request;
    std::string password;
    std::uint64_t number; // by mixed radix, the last position fastest
};

TEST(Masks, APasswordIsFoundAtItsNumber) {
    MaskRequest custom{.mask = "?1?d", .custom = {"xyz"}};
    MaskRequest increment{.mask = "?d?d?d", .increment = true, .incrementMin = 2};
    const Placed cases[] = {
        {"first", {.mask = "?d?l?u"}, "0aA", 0},
        {"middle", {.mask = "?d?l?u"}, "5mN", 5 * 676 + 12 * 26 + 13},
        {"last", {.mask = "?d?l?u"}, "9zZ", 10 * 26 * 26 - 1},
        {"literals keep their place", {.mask = "pw?d!"}, "pw7!", 7},
        {"a custom charset in its own order", custom, "y3", 13},
        {"?? is a question mark", {.mask = "?d??"}, "4?", 4},
        {"increment: the shorter length first", increment, "99", 99},
        {"increment: the longer one after", increment, "000", 100},
        {"increment: the last of all", increment, "999", 1099},
    };
    for (const Placed &placed : cases) {
        SCOPED_TRACE(placed.why);
        auto source = Mask(placed.request);
        EXPECT_EQ(At(*source, placed.number), (Tried{placed.number, placed.password}));
        const std::vector<Tried> all = Enumerate(*(source = Mask(placed.request)));
        ASSERT_LT(placed.number, all.size());
        EXPECT_EQ(all[placed.number], (Tried{placed.number, placed.password}));
        EXPECT_EQ(all.size(), source->Count().value_or(0));
    }
}

TEST(Masks, EveryNumberIsItsCandidateAndSeekLandsOnIt) {
    const MaskRequest request{.mask = "?1?b?d", .custom = {"?l?d"}, .increment = true};
    auto plain = Mask(request);
    const std::vector<Tried> all = Enumerate(*plain);
    ASSERT_EQ(all.size(), plain->Count().value_or(0));
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i].number, i);
    // Every number, out of order: each Seek decodes it afresh.
    auto seeking = Mask(request);
    for (std::uint64_t n = all.size(); n-- > 0;)
        ASSERT_EQ(At(*seeking, n), all[n]);
    EXPECT_EQ(At(*seeking, all.size()).text, "");
}

// What a search reads of a source between start and end: runs of at most
// most where the source gives them, single candidates where it does not,
// the way a lane reads its chunk. Each run checked against Position.
std::vector<Tried> ReadInRuns(CandidateSource &source, std::uint64_t start, std::uint64_t end,
                              std::size_t most) {
    std::vector<Tried> read;
    EXPECT_TRUE(source.Seek(start));
    std::vector<std::uint8_t> forms(8 * most);
    while (source.Position() < end) {
        const ShortRun run = source.NextShort(end, forms.data(), most);
        if (run.count == 0) {
            Candidate candidate;
            if (source.Next(candidate) != SourceResult::Candidate || candidate.number >= end)
                break;
            read.push_back({candidate.number, std::string(candidate.text, candidate.length)});
            continue;
        }
        EXPECT_LE(run.count, most);
        EXPECT_LE(run.length, kShortPassword);
        EXPECT_EQ(source.Position(), run.first + run.count);
        for (std::size_t i = 0; i < run.count; ++i) {
            const auto *form = reinterpret_cast<const char *>(forms.data() + 8 * i);
            EXPECT_EQ(std::string(form + run.length, 8 - run.length),
                      std::string(8 - run.length, ' '));
            read.push_back({run.first + i, std::string(form, run.length)});
        }
    }
    return read;
}

// Runs give what Next gives, one for one, whatever cuts them: chunks of an
// odd size, shares of every third chunk, a run's limit below a charset's
// size, lengths that grow past eight characters (where runs stop) and the
// spaceless last position of --increment.
TEST(Masks, RunsGiveTheSameCandidatesAsNext) {
    const MaskRequest requests[] = {
        {.mask = "?l?d?d"},
        {.mask = "?d", .increment = true},
        {.mask = "a?s?d", .increment = true},
        {.mask = "?1?1?1?1?1?1?1?1?1", .custom = {"x y"}, .increment = true, .incrementMin = 6},
        {.mask = "?b?d"},
    };
    for (const MaskRequest &request : requests) {
        SCOPED_TRACE(request.mask);
        auto plain = Mask(request);
        const std::vector<Tried> all = Enumerate(*plain);
        for (const std::size_t most : {std::size_t{256}, std::size_t{7}}) {
            for (const std::uint64_t chunk : {std::uint64_t{777}, std::uint64_t{10}}) {
                SCOPED_TRACE(testing::Message() << "most " << most << ", chunk " << chunk);
                auto runs = Mask(request);
                for (std::uint64_t share = 0; share < 3; ++share) {
                    std::vector<Tried> expected;
                    std::vector<Tried> read;
                    for (std::uint64_t c = share; c * chunk < all.size(); c += 3) {
                        const std::uint64_t end =
                            std::min<std::uint64_t>((c + 1) * chunk, all.size());
                        expected.insert(expected.end(),
                                        all.begin() + static_cast<std::ptrdiff_t>(c * chunk),
                                        all.begin() + static_cast<std::ptrdiff_t>(end));
                        const std::vector<Tried> got = ReadInRuns(*runs, c * chunk, end, most);
                        read.insert(read.end(), got.begin(), got.end());
                    }
                    ASSERT_EQ(read, expected) << "share " << share;
                }
            }
        }
    }
}

// Every byte string the mask stands for, unreduced: what the mask would
// try if it knew nothing of keys.
void Expand(const std::vector<std::string> &charsets, std::size_t positions, std::string &prefix,
            std::vector<std::string> &out) {
    if (prefix.size() == positions) {
        out.push_back(prefix);
        return;
    }
    for (const char c : charsets[prefix.size()]) {
        prefix.push_back(c);
        Expand(charsets, positions, prefix, out);
        prefix.pop_back();
    }
}

std::string Bytes(unsigned from, unsigned to) {
    std::string bytes;
    for (unsigned b = from; b <= to; ++b)
        bytes.push_back(static_cast<char>(b));
    return bytes;
}

struct KeyCase {
    const char *why;
    MaskRequest request;
    std::vector<std::string> charsets; // what each position of the mask holds
    std::size_t shortest;
};

// The mask's candidates key differently from each other, and together
// they give every key its unreduced expansion gives: nothing tried twice,
// nothing lost.
TEST(Masks, EachKeyOnceAndNoKeyLost) {
    const std::string all = Bytes(1, 255);
    // A space, a no-break space, a letter and its top-bit twin; the custom
    // charset gives them in UTF-8.
    const std::string spaces = " \xA0"
                               "a\xE1";
    const std::string spacesText = " \u00A0a\u00E1";
    const KeyCase cases[] = {
        {"?b in the first eight, with increment",
         {.mask = "?b?b", .increment = true},
         {all, all},
         1},
        {"the eighth and the ninth position",
         {.mask = "abcdefg?b?b", .increment = true, .incrementMin = 8},
         {"a", "b", "c", "d", "e", "f", "g", all, all},
         8},
        {"spaces at the end of one block",
         {.mask = "0123456789abcd?1?1",
          .custom = {spacesText},
          .increment = true,
          .incrementMin = 14},
         {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c", "d", spaces, spaces},
         14},
        {"a space past sixteen opens a block",
         {.mask = "0123456789abcdef?1",
          .custom = {spacesText},
          .increment = true,
          .incrementMin = 16},
         {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c", "d", "e", "f", spaces},
         16},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.why);
        std::set<std::string> expected;
        for (std::size_t length = c.shortest; length <= c.charsets.size(); ++length) {
            std::vector<std::string> raw;
            std::string prefix;
            Expand(c.charsets, length, prefix, raw);
            for (const std::string &password : raw)
                expected.insert(Key(password));
        }
        auto source = Mask(c.request);
        std::set<std::string> keys;
        for (const Tried &tried : Enumerate(*source))
            EXPECT_TRUE(keys.insert(Key(tried.text)).second) << "tried twice: " << tried;
        EXPECT_EQ(keys, expected);
    }
}

TEST(Masks, TextBeyondAsciiIsItsCodePageForm) {
    auto source = Mask({.mask = "é?1", .custom = {"ü€"}});
    EXPECT_EQ(Enumerate(*source), (std::vector<Tried>{{0, "\xE9\xFC"}, {1, "\xE9\x80"}}));
}

struct Refused {
    const char *why;
    MaskRequest request;
    MaskError error;
    int text;
    std::size_t offset;
};

TEST(Masks, RefusalsSayWhatAndWhere) {
    const Refused cases[] = {
        {"nothing", {.mask = ""}, MaskError::Empty, 0, 0},
        {"an unknown charset", {.mask = "ab?x"}, MaskError::UnknownCharset, 0, 2},
        {"a question mark at the end", {.mask = "é?d?"}, MaskError::UnknownCharset, 0, 4},
        {"a custom charset not given", {.mask = "?d?2"}, MaskError::UndefinedCustom, 0, 2},
        {"a custom charset naming another",
         {.mask = "?1", .custom = {"?l?2"}},
         MaskError::CustomInCustom,
         1,
         2},
        {"a character 1252 lacks", {.mask = "?dп"}, MaskError::NoForm, 0, 2},
        {"the same in a custom charset",
         {.mask = "?3", .custom = {"", "", "aп"}},
         MaskError::NoForm,
         3,
         1},
        {"no UTF-8", {.mask = "a\xE9"}, MaskError::NotUtf8, 0, 0},
        {"more positions than a password",
         {.mask = std::string(128, 'a')},
         MaskError::TooLong,
         0,
         0},
        {"more than 2^64 - 1", {.mask = "?b?b?b?b?b?b?b?b?b?b?b"}, MaskError::TooMany, 0, 0},
        {"increment from 0",
         {.mask = "?d?d", .increment = true, .incrementMin = 0},
         MaskError::BadIncrement,
         0,
         0},
        {"increment beyond the mask",
         {.mask = "?d?d", .increment = true, .incrementMax = 3},
         MaskError::BadIncrement,
         0,
         0},
    };
    for (const Refused &refused : cases) {
        SCOPED_TRACE(refused.why);
        const MaskResult result = MakeMaskSource(refused.request, 1252);
        EXPECT_EQ(result.error, refused.error);
        EXPECT_EQ(result.text, refused.text);
        EXPECT_EQ(result.offset, refused.offset);
        EXPECT_EQ(result.source, nullptr);
    }
}

class MaskCodePages : public test::WithCodePages {};

TEST_F(MaskCodePages, ADoubleByteCharacterIsTwoPositions) {
    // 日 in Shift-JIS is 0x93 0xFA: two fixed positions of the mask.
    auto source = Mask({.mask = "日?d"}, 932);
    EXPECT_EQ(source->Count(), 10u);
    EXPECT_EQ(At(*source, 3), (Tried{3, "\x93\xFA"
                                        "3"}));
    EXPECT_EQ(MakeMaskSource({.mask = "?1", .custom = {"a日"}}, 932).error,
              MaskError::WideInCharset);
    // 1251 has п; 1252 has not.
    EXPECT_EQ(Enumerate(*Mask({.mask = "п"}, 1251)), (std::vector<Tried>{{0, "\xEF"}}));
}

} // namespace
} // namespace noc::recovery
