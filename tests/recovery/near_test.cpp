// SPDX-License-Identifier: MIT
// The near variants of a typed password: one of each kind of typo at the
// place the documented order gives it, kinds in that order, every key
// once, and the forms of other code pages.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nocturo/codepage.h"
#include "nocturo/near.h"
#include "sources.h"

namespace noc::recovery {
namespace {

using test::Enumerate;
using test::Key;
using test::Tried;

struct Typo {
    std::uint64_t number;
    const char *text;
    NearKind kind;
};

template <std::size_t N> void ExpectTypos(NearSource &source, const Typo (&typos)[N]) {
    const std::vector<Tried> all = Enumerate(source);
    for (const Typo &typo : typos) {
        ASSERT_LT(typo.number, all.size());
        EXPECT_EQ(all[typo.number], (Tried{typo.number, typo.text}));
        EXPECT_EQ(source.KindOf(typo.number), typo.kind) << typo.text;
    }
}

// "cat" on the US layout alone, the order worked out by hand: each kind
// by position (the last character, the first, the rest), a variant that
// keys like an earlier one taking no number.
TEST(NearVariants, EachKindOfTypoAtItsPlace) {
    NearSource source(u"cat", 1252, {.layouts = static_cast<unsigned>(KeyboardLayout::Us)});
    const Typo typos[] = {
        {0, "cat", NearKind::Typed},
        {1, "CAT", NearKind::CapsLock},
        {2, "Cat", NearKind::FirstShift}, // all lower, all upper, capitalised: taken
        {3, "cAT", NearKind::CapsLockFrom},
        {4, "caT", NearKind::CapsLockFrom},
        {5, "CAt", NearKind::CapsLockUntil},
        {6, "cAt", NearKind::Shift}, // the last's and the first's are taken
        {7, "ca", NearKind::Missed},
        {8, "at", NearKind::Missed},
        {9, "ct", NearKind::Missed},
        {10, "catt", NearKind::Doubled},
        {13, "car", NearKind::Neighbour}, // t: r y 5 6 f g
        {19, "xat", NearKind::Neighbour}, // c: x v d f
        {27, "catr", NearKind::NeighbourToo},
        {28, "cart", NearKind::NeighbourToo},
        {55, "cta", NearKind::Swapped},
        {56, "act", NearKind::Swapped},
        {57, "ca!", NearKind::Substituted}, // "ca " keys as "ca"
    };
    ExpectTypos(source, typos);
    // The case variants that "cat" has none of, on a word of mixed case.
    NearSource mixed(u"PassWord", 1252, {.layouts = static_cast<unsigned>(KeyboardLayout::Us)});
    const Typo cases[] = {
        {0, "PassWord", NearKind::Typed},        {1, "pASSwORD", NearKind::CapsLock},
        {2, "passWord", NearKind::FirstShift},   {3, "password", NearKind::AllLower},
        {4, "PASSWORD", NearKind::AllUpper},     {5, "Password", NearKind::Capitalised},
        {6, "PASSwORD", NearKind::CapsLockFrom},
    };
    ExpectTypos(mixed, cases);
}

// The neighbours a key's slip tries, read off each layout's rows: the
// same row's left and right, the row above, the row below.
std::string NeighbourSlips(NearSource &source) {
    std::string keys;
    for (const Tried &tried : Enumerate(source)) {
        if (source.KindOf(tried.number) == NearKind::Neighbour)
            keys += tried.text;
    }
    return keys;
}

TEST(NearVariants, NeighboursFollowEachLayoutsRows) {
    struct Case {
        KeyboardLayout layout;
        std::u16string key;
        std::string neighbours;
    };
    const Case cases[] = {
        {KeyboardLayout::Us, u"s", "adwezx"},
        {KeyboardLayout::Us, u"S", "ADWEZX"}, // struck with Shift, so are they
        {KeyboardLayout::Us, u"q", "w12a"},
        {KeyboardLayout::Uk, u"z", "\\xas"}, // ISO: a key left of z
        {KeyboardLayout::German, u"y", "<xas"},
        {KeyboardLayout::French, u"q", "saz<w"},
    };
    for (const Case &c : cases) {
        NearSource source(c.key, 1252, {.layouts = static_cast<unsigned>(c.layout)});
        EXPECT_EQ(NeighbourSlips(source), c.neighbours) << c.neighbours;
    }
}

// Every kind comes after the kinds before it, and the first of the later
// kinds is the one the order makes first.
TEST(NearVariants, KindsComeInTheirOrder) {
    NearSource source(u"cat", 1252, {.layouts = static_cast<unsigned>(KeyboardLayout::Us)});
    const std::vector<Tried> all = Enumerate(source);
    std::vector<std::string> firstOfKind(static_cast<std::size_t>(NearKind::TwoSlips) + 1);
    for (std::uint64_t n = 1; n < all.size(); ++n) {
        ASSERT_LE(source.KindOf(n - 1), source.KindOf(n)) << all[n];
        std::string &first = firstOfKind[static_cast<std::size_t>(source.KindOf(n))];
        if (first.empty())
            first = all[n].text;
    }
    EXPECT_EQ(firstOfKind[static_cast<std::size_t>(NearKind::Inserted)], "cat!"); // "cat " is "cat"
    EXPECT_EQ(firstOfKind[static_cast<std::size_t>(NearKind::TwoSlips)], "CaT"); // Caps Lock, Shift
}

TEST(NearVariants, EveryKeyOnceAndTheListSmall) {
    NearSource source(u"Secret2024", 1252);
    const std::vector<Tried> all = Enumerate(source);
    EXPECT_GT(all.size(), 10000u);
    EXPECT_LT(all.size(), 100000u);
    std::set<std::string> keys;
    for (const Tried &tried : all)
        ASSERT_TRUE(keys.insert(Key(tried.text)).second) << "keyed twice: " << tried;
    // A slip of Shift on the last key, on every layout: '4' is '$' on all.
    EXPECT_NE(
        std::find_if(all.begin(), all.end(), [](const Tried &t) { return t.text == "Secret202$"; }),
        all.end());
}

TEST(NearVariants, ALimitedListIsTheFullListsBeginning) {
    NearSource full(u"Secret2024", 1252);
    NearSource limited(u"Secret2024", 1252, {.capacity = 4096});
    const std::vector<Tried> all = Enumerate(full);
    const std::vector<Tried> some = Enumerate(limited);
    ASSERT_FALSE(some.empty());
    ASSERT_LT(some.size(), all.size());
    EXPECT_TRUE(std::equal(some.begin(), some.end(), all.begin()));
}

TEST(NearVariants, ACodePageThatCannotBeConvertedFails) {
    const plat::Installed none{plat::Services{.codePages = &plat::NoCodePages()}};
    NearSource source(u"пароль", 1251);
    Candidate candidate;
    EXPECT_EQ(source.Next(candidate), SourceResult::Failed);
    EXPECT_FALSE(source.Failure().empty());
}

class NearCodePages : public test::WithCodePages {};

// Typed where the window is set to 1252, a Cyrillic password is "??????"
// there, as the handheld would have made it; its handheld may have had
// 1251, whose form comes among the first.
TEST_F(NearCodePages, AnotherCodePagesFormComesFirst) {
    NearSource source(u"пароль", 1252);
    const std::vector<Tried> all = Enumerate(source);
    ASSERT_GT(all.size(), 2u);
    EXPECT_EQ(all[0], (Tried{0, "??????"}));
    const auto cyrillic = std::find_if(all.begin(), all.end(), [](const Tried &t) {
        return t.text == "\xEF\xE0\xF0\xEE\xEB\xFC";
    });
    ASSERT_NE(cyrillic, all.end());
    EXPECT_EQ(source.KindOf(cyrillic->number), NearKind::OtherCodePage);
}

// Caps Lock and the Russian keyboard's neighbours on a Cyrillic password.
TEST_F(NearCodePages, CyrillicLettersHaveCaseAndNeighbours) {
    NearSource source(u"Пароль", 1251);
    const std::vector<Tried> all = Enumerate(source);
    auto kindOf = [&](const std::string &text) -> std::optional<NearKind> {
        const auto found =
            std::find_if(all.begin(), all.end(), [&](const Tried &t) { return t.text == text; });
        if (found == all.end())
            return std::nullopt;
        return source.KindOf(found->number);
    };
    EXPECT_EQ(kindOf("\xEF\xC0\xD0\xCE\xCB\xDC"), NearKind::CapsLock);  // пАРОЛЬ
    EXPECT_EQ(kindOf("\xCF\xE0\xF0\xEE\xEB\xE1"), NearKind::Neighbour); // б beside ь
    NearSource key(u"ь", 1251, {.layouts = static_cast<unsigned>(KeyboardLayout::Russian)});
    EXPECT_EQ(NeighbourSlips(key), "\xF2\xE1\xEE\xEB"); // т б о л
}

} // namespace
} // namespace noc::recovery
