// SPDX-License-Identifier: MIT
// The program's resources as the backends read them: dialog 107, the string
// table, and images that every backend can draw.

#include <map>
#include <set>
#include <sstream>

#include "shell_fixture.h"

namespace shelltest {
namespace {

using plat::ItemKind;

// The template is compared field by field with literal values, so a change of a caption, a size or
// a style bit in the resource shows up as its own failure. The null check is an ASSERT because the
// lines below it read through the pointer.
TEST(ResourcesTest, TheDialogIsTheDevicesTemplate) {
    const plat::DialogTemplate *dialog = plat::FindDialog(&noc::ProgramModule, 107);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(noc::ProgramModule.language, 1036u);
    EXPECT_EQ(std::u16string(dialog->caption), u"Enter password");
    EXPECT_EQ(std::u16string(dialog->font), u"System");
    EXPECT_EQ(dialog->pointSize, 8);
    EXPECT_EQ(dialog->x, 0);
    EXPECT_EQ(dialog->y, 0);
    EXPECT_EQ(dialog->width, 122);
    EXPECT_EQ(dialog->height, 45);
    EXPECT_EQ(dialog->style, plat::kStylePopup | plat::kStyleCaption | plat::kStyleSysMenu |
                                 plat::kStyleModalFrame | plat::kStyleSetFont);

    // Each expected control has these two bits, so a row spells out just the bits that set it
    // apart.
    constexpr std::uint32_t child = plat::kStyleVisible | plat::kStyleChild;
    const plat::DialogItemTemplate expected[] = {
        {1002, ItemKind::Edit, u"", 10, 10, 100, 11,
         child | plat::kStyleBorder | plat::kStyleTabStop | plat::kEditPassword |
             plat::kEditAutoHScroll},
        {1003, ItemKind::Button, u"Validate", 5, 27, 45, 15, child | plat::kStyleTabStop},
        {1004, ItemKind::Button, u"Cancel", 71, 27, 45, 15, child | plat::kStyleTabStop},
        {1005, ItemKind::GroupBox, u"", 5, 0, 110, 25, child | plat::kButtonGroupBox},
    };
    // Must stop the test on a mismatch: the loop below indexes dialog->items by the length of
    // expected, and a shorter template would be read past its end.
    ASSERT_EQ(dialog->itemCount, std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const plat::DialogItemTemplate &item = dialog->items[i];
        SCOPED_TRACE(item.id);
        EXPECT_EQ(item.id, expected[i].id);
        EXPECT_EQ(item.kind, expected[i].kind);
        EXPECT_EQ(std::u16string(item.text), std::u16string(expected[i].text));
        EXPECT_EQ(item.x, expected[i].x);
        EXPECT_EQ(item.y, expected[i].y);
        EXPECT_EQ(item.width, expected[i].width);
        EXPECT_EQ(item.height, expected[i].height);
        EXPECT_EQ(item.style, expected[i].style);
    }
}

TEST(ResourcesTest, TheStringTable) {
    const std::pair<unsigned, std::u16string> strings[] = {
        {1, u"Nocturo 1.0"}, {2, u"Checking password"}, {3, u"Verifying password"}};
    for (const auto &[id, text] : strings) {
        // Looked up by id, not by position, so the order of the table does not matter here. A
        // missing string ends the test, since found is read next.
        const plat::StringResource *found = plat::FindString(&noc::ProgramModule, id);
        ASSERT_NE(found, nullptr) << id;
        EXPECT_EQ(std::u16string(found->text), text);
    }
}

// An XPM image read strictly: header, one colour per line, rows of the
// stated width made only of those colours.
struct Xpm {
    int width = 0, height = 0, colours = 0;
    std::map<char, std::string> palette;
    std::vector<std::string> rows;
};

// Entry 0 is the header, entries 1 to colours are the palette, and pixel row y is entry 1 +
// colours + y. With 3 colours, row 0 is entry 4. The checks are EXPECTs because gtest's ASSERTs
// need a function returning void; a malformed image is therefore reported and reading goes on.
Xpm Read(const char *const *xpm) {
    Xpm image;
    int perPixel = 0;
    std::istringstream(xpm[0]) >> image.width >> image.height >> image.colours >> perPixel;
    EXPECT_EQ(perPixel, 1);
    for (int i = 0; i < image.colours; ++i) {
        const std::string line = xpm[1 + i];
        // A line such as "X c #FFFF00" has its pixel character at 0, " c " at 1 to 3 and the
        // colour from 4 on.
        EXPECT_EQ(line.substr(1, 3), " c ") << line;
        image.palette[line[0]] = line.substr(4);
    }
    // A character declared twice overwrites its first entry in the map, which leaves the palette
    // smaller than the header's count.
    EXPECT_EQ(image.palette.size(), static_cast<std::size_t>(image.colours));
    for (int y = 0; y < image.height; ++y) {
        const std::string row = xpm[1 + image.colours + y];
        EXPECT_EQ(row.size(), static_cast<std::size_t>(image.width)) << "row " << y;
        // Drawn looks pixels up with at(), which throws on an unknown character, so a stray one is
        // reported here first.
        for (const char pixel : row)
            EXPECT_TRUE(image.palette.count(pixel)) << "row " << y << " pixel " << pixel;
        image.rows.push_back(row);
    }
    return image;
}

// Colours actually drawn, transparency apart.
std::set<std::string> Drawn(const Xpm &image) {
    // Holds colour values, not pixel characters: two characters with the same colour count once,
    // and a palette entry that no pixel uses does not count.
    std::set<std::string> drawn;
    for (const std::string &row : image.rows)
        for (const char pixel : row)
            if (image.palette.at(pixel) != "None")
                drawn.insert(image.palette.at(pixel));
    return drawn;
}

TEST(ResourcesTest, TheBarBitmapIsTwoPadlocksOnTheBarsGrey) {
    const plat::ImageResource *bitmap = plat::FindBitmap(&noc::ProgramModule, 106);
    ASSERT_NE(bitmap, nullptr);
    const Xpm image = Read(bitmap->xpm);
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 16);
    // The limit is on the palette as declared, unused entries included.
    EXPECT_LE(image.colours, 16);
    // The corner checks index rows 0 and 15, so a wrong row count has to end the test here.
    ASSERT_EQ(image.rows.size(), 16u);
    // The corners of both images are background, and the two images differ.
    for (const std::size_t y : {0u, 15u})
        for (const std::size_t x : {0u, 15u, 16u, 31u})
            EXPECT_EQ(image.palette.at(image.rows[y][x]), "#C6C6C6") << x << ", " << y;
    // Columns 0 to 15 are the first image and 16 to 31 the second; one row with unequal halves is
    // enough.
    bool differ = false;
    for (const std::string &row : image.rows)
        differ = differ || row.substr(0, 16) != row.substr(16);
    EXPECT_TRUE(differ);
    EXPECT_EQ(Drawn(image).count("None"), 0u);
}

TEST(ResourcesTest, TheIconIsAYellowKeyInBothSizes) {
    const plat::IconResource *icon = plat::FindIcon(&noc::ProgramModule, 104);
    ASSERT_NE(icon, nullptr);
    // Each image is paired with the side length it must have, 32 or 16 pixels, which also labels
    // its failures.
    const std::pair<const char *const *, int> sizes[] = {{icon->large, 32}, {icon->small, 16}};
    for (const auto &[xpm, size] : sizes) {
        SCOPED_TRACE(size);
        const Xpm image = Read(xpm);
        EXPECT_EQ(image.width, size);
        EXPECT_EQ(image.height, size);
        const std::set<std::string> drawn = Drawn(image);
        // Counts the colours drawn, so a transparent entry in the palette takes none of the 16
        // places.
        EXPECT_LE(drawn.size(), 16u);
        EXPECT_TRUE(drawn.count("#FFFF00"));
    }
}

} // namespace
} // namespace shelltest
