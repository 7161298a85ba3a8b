// SPDX-License-Identifier: MIT
#include "test_module.h"

#include <string>
#include <vector>

namespace qttest {
namespace {

using namespace plat;

// An XPM image drawn by a rule, kept alive for the whole run.
class Image {
  public:
    Image(int width, int height, std::vector<std::string> colours, char (*pixel)(int x, int y)) {
        lines_.push_back(std::to_string(width) + " " + std::to_string(height) + " " +
                         std::to_string(colours.size()) + " 1");
        for (auto &colour : colours)
            lines_.push_back(std::move(colour));
        for (int y = 0; y < height; ++y) {
            std::string row;
            for (int x = 0; x < width; ++x)
                row.push_back(pixel(x, y));
            lines_.push_back(row);
        }
        for (const auto &line : lines_)
            pointers_.push_back(line.c_str());
    }
    const char *const *xpm() const { return pointers_.data(); }

  private:
    std::vector<std::string> lines_;
    std::vector<const char *> pointers_;
};

// Left image: a dark square on the device's light grey; right image: green
// diagonals on the same grey.
char StripPixel(int x, int y) {
    if (x < 16)
        return x >= 3 && x < 13 && y >= 4 && y < 14 ? '#' : ' ';
    return (x + y) % 4 == 0 ? 'o' : ' ';
}

char Checker(int x, int y) {
    return (x / 4 + y / 4) % 2 != 0 ? '*' : '.';
}

constexpr std::uint32_t kChild = kStyleVisible | kStyleChild;

const DialogItemTemplate kPasswordItems[] = {
    {1002, ItemKind::Edit, u"", 10, 10, 100, 11,
     kChild | kStyleBorder | kStyleTabStop | kEditPassword | kEditAutoHScroll},
    {1003, ItemKind::Button, u"Validate", 5, 27, 45, 15, kChild | kStyleTabStop},
    {1004, ItemKind::Button, u"Cancel", 71, 27, 45, 15, kChild | kStyleTabStop},
    {1005, ItemKind::Button, u"", 5, 0, 110, 25, kChild | kButtonGroupBox},
};

const DialogItemTemplate kPlainItems[] = {
    {7, ItemKind::Static, u"plain", 4, 4, 60, 10, kChild},
    {8, ItemKind::Edit, u"shown", 4, 16, 60, 12, kChild | kStyleBorder | kStyleTabStop},
};

const DialogTemplate kDialogs[] = {
    {kDialogPassword, u"Enter password", u"System", 8, 0, 0, 122, 45,
     kStylePopup | kStyleCaption | kStyleSysMenu | kStyleModalFrame | kStyleSetFont, kPasswordItems,
     4},
    {kDialogPlain, u"", u"System", 8, 0, 0, 80, 40, kStylePopup | kStyleSetFont, kPlainItems, 2},
};

const StringResource kStrings[] = {
    {kStringName, u"Nocturo test"},
    {2, u"Checking password"},
};

} // namespace

const Module *TestModule() {
    static const Image strip(32, 16, {"  c #C6C6C6", "# c #000080", "o c #008000"}, StripPixel);
    static const Image large(32, 32, {". c #FFFF00", "* c #800000"}, Checker);
    static const Image small(16, 16, {". c #FFFF00", "* c #800000"}, Checker);
    static const ImageResource bitmaps[] = {{kBitmapStrip, strip.xpm(), nullptr}};
    static const IconResource icons[] = {{kIconKey, large.xpm(), small.xpm()}};
    static const Module module{1036, kStrings, 2, kDialogs, 2, bitmaps, 1, icons, 1};
    return &module;
}

} // namespace qttest
