// SPDX-License-Identifier: MIT
// The program's resources: the password dialog, the string table, the
// command-bar images and the icon. Language 1036, as on the device.

#include "nocturo/resources.h"
#include "nocturo/prompt_texts.h"
#include "nocturo/shell.h"

#include <iterator>

namespace noc {
namespace {

#include "images/gear.xpm"
#include "images/gear2x.xpm"
#include "images/key16.xpm"
#include "images/key32.xpm"
#include "images/padlocks.xpm"
#include "images/padlocks2x.xpm"

using namespace plat;

// Gathers the password dialog, strings, images and icon into constant tables and publishes them
// through one object, ProgramModule. The tables are private to this unit and have static storage,
// so the pointers the module holds stay valid for the whole run. Each count comes from std::size,
// so a new row in a table needs no second edit here.
constexpr std::uint32_t kChild = kStyleVisible | kStyleChild;

constexpr DialogItemTemplate kPasswordItems[] = {
    {kControlPasswordEdit, ItemKind::Edit, u"", 10, 10, 100, 11,
     kChild | kStyleBorder | kStyleTabStop | kEditPassword | kEditAutoHScroll,
     u"The container's password; Enter validates it"},
    {kControlValidate, ItemKind::Button, u"Validate", 5, 27, 45, 15, kChild | kStyleTabStop,
     u"Go on with the password typed (Enter)"},
    {kControlCancel, ItemKind::Button, u"Cancel", 71, 27, 45, 15, kChild | kStyleTabStop,
     u"Stop without a password: nothing is done (Esc)"},
    {kControlPromptGroup, ItemKind::GroupBox, u"", 5, 0, 110, 25, kChild | kButtonGroupBox},
};

// As wide as the password dialog, which the handheld's screen was made for.
constexpr DialogItemTemplate kSettingsItems[] = {
    {kControlCodePageLabel, ItemKind::Static, u"The handheld's code page:", 5, 5, 112, 9, kChild},
    {kControlCodePageList, ItemKind::DropList, u"", 5, 16, 112, 80, kChild | kStyleTabStop,
     u"The code page the handheld's passwords were typed in"},
    {kControlSettingsOk, ItemKind::Button, u"OK", 5, 34, 45, 15, kChild | kStyleTabStop,
     u"Keep the code page chosen (Enter)"},
    {kControlSettingsCancel, ItemKind::Button, u"Cancel", 71, 34, 45, 15, kChild | kStyleTabStop,
     u"Leave the code page as it was (Esc)"},
};

constexpr std::uint32_t kDialogStyle =
    kStylePopup | kStyleCaption | kStyleSysMenu | kStyleModalFrame | kStyleSetFont;

constexpr DialogTemplate kDialogs[] = {
    {kDialogPassword, u"Enter password", u"System", 8, 0, 0, 122, 45, kDialogStyle, kPasswordItems,
     std::size(kPasswordItems)},
    {kDialogSettings, u"Settings", u"System", 8, 0, 0, 122, 53, kDialogStyle, kSettingsItems,
     std::size(kSettingsItems)},
};

constexpr StringResource kStrings[] = {
    {kStringClassName, u"Nocturo 1.0"},
    {kStringFirstPrompt, kFirstPromptCaption},
    {kStringSecondPrompt, kSecondPromptCaption},
};

constexpr ImageResource kBitmaps[] = {
    {kBitmapPadlocks, padlocks_xpm, padlocks2x_xpm},
    {kBitmapGear, gear_xpm, gear2x_xpm},
};

constexpr IconResource kIcons[] = {
    {kIconKey, key32_xpm, key16_xpm},
};

} // namespace

const plat::Module ProgramModule = {
    1036,
    kStrings,
    std::size(kStrings),
    kDialogs,
    std::size(kDialogs),
    kBitmaps,
    std::size(kBitmaps),
    kIcons,
    std::size(kIcons),
};

} // namespace noc
