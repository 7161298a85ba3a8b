// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "nocturo/resources.h"

namespace {

const plat::StringResource kStrings[] = {{1, u"one"}, {3, u"three"}};
const plat::DialogItemTemplate kItems[] = {{1002, plat::ItemKind::Edit, u"", 0, 0, 10, 10, 0}};
const plat::DialogTemplate kDialogs[] = {
    {107, u"Enter password", u"Tahoma", 8, 0, 0, 100, 50, 0, kItems, 1}};
const char *const kXpm[] = {"1 1 1 1", "a c #000000", "a"};
const plat::ImageResource kBitmaps[] = {{106, kXpm, nullptr}};
const plat::IconResource kIcons[] = {{104, kXpm, kXpm}};
const plat::Module kModule{1036, kStrings, 2, kDialogs, 1, kBitmaps, 1, kIcons, 1};
const plat::Module kEmpty{1036, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0};

TEST(Resources, FindsEachKindByIdOnly) {
    ASSERT_NE(plat::FindString(&kModule, 3), nullptr);
    EXPECT_EQ(std::u16string(plat::FindString(&kModule, 3)->text), u"three");
    EXPECT_EQ(plat::FindString(&kModule, 2), nullptr);
    EXPECT_EQ(plat::FindDialog(&kModule, 107), &kDialogs[0]);
    EXPECT_EQ(plat::FindDialog(&kModule, 106), nullptr);
    EXPECT_EQ(plat::FindBitmap(&kModule, 106), &kBitmaps[0]);
    EXPECT_EQ(plat::FindBitmap(&kModule, 104), nullptr);
    EXPECT_EQ(plat::FindIcon(&kModule, 104), &kIcons[0]);
    EXPECT_EQ(plat::FindIcon(&kModule, 106), nullptr);
}

TEST(Resources, EmptyOrMissingModuleFindsNothing) {
    EXPECT_EQ(plat::FindString(&kEmpty, 1), nullptr);
    EXPECT_EQ(plat::FindDialog(&kEmpty, 107), nullptr);
    EXPECT_EQ(plat::FindString(nullptr, 1), nullptr);
    EXPECT_EQ(plat::FindIcon(nullptr, 104), nullptr);
}

} // namespace
