// SPDX-License-Identifier: MIT
// The settings dialog, and the setting read at start.
#include "settings.h"

#include <string>
#include <vector>

#include "nocturo/filejob.h"
#include "nocturo/services.h"
#include "nocturo/shell.h"
#include "nocturo/system.h"

namespace noc {
namespace {

using plat::DesktopInForce;
using plat::Window;

constexpr std::uint32_t kErrorBox = plat::kBoxOk | plat::kBoxIconError | plat::kBoxForeground;
// The exclamation mark: something to know, nothing failed.
constexpr std::uint32_t kWarningBox =
    plat::kBoxOk | plat::kBoxIconError | plat::kBoxIconQuestion | plat::kBoxForeground;

struct CodePageName {
    unsigned codePage;
    const char16_t *name;
};
// What each code page's handhelds were sold for, as the choice is named.
constexpr CodePageName kNames[] = {
    {874, u"Thai"},
    {932, u"Japanese"},
    {936, u"Chinese, simplified"},
    {949, u"Korean"},
    {950, u"Chinese, traditional"},
    {1250, u"Central European"},
    {1251, u"Cyrillic"},
    {1252, u"Western European"},
    {1253, u"Greek"},
    {1254, u"Turkish"},
    {1255, u"Hebrew"},
    {1256, u"Arabic"},
    {1257, u"Baltic"},
    {1258, u"Vietnamese"},
};
static_assert(std::size(kNames) == std::size(plat::kCodePages));

// The dialog's list, by position: only the code pages this machine
// converts, since any other would refuse every password.
std::vector<unsigned> listed;
unsigned chosenCodePage = 0; // 0: the dialog was cancelled

std::u16string startComplaint;

bool Converts(unsigned codePage) {
    char probe[1];
    return plat::WideToCodePage(codePage, u"", probe, sizeof probe).supported;
}

std::intptr_t OnInitDialog(Window dialog) {
    const Window list = DesktopInForce().DialogItem(dialog, kControlCodePageList);
    listed.clear();
    for (const CodePageName &page : kNames) {
        if (!Converts(page.codePage))
            continue;
        const std::u16string text = plat::DecimalText(page.codePage) + u"  " + page.name;
        if (DesktopInForce().AddChoice(list, text.c_str()))
            listed.push_back(page.codePage);
    }
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (listed[i] == PasswordCodePage)
            (void)DesktopInForce().Choose(list, static_cast<int>(i));
    }
    (void)DesktopInForce().SetFocus(list);
    return 0; // the focus is placed already
}

std::intptr_t OnOk(Window dialog) {
    const int chosen =
        DesktopInForce().Chosen(DesktopInForce().DialogItem(dialog, kControlCodePageList));
    if (chosen >= 0 && static_cast<std::size_t>(chosen) < listed.size())
        chosenCodePage = listed[static_cast<std::size_t>(chosen)];
    (void)DesktopInForce().EndDialog(dialog, 1);
    return 1;
}

} // namespace

void TakeCodePageSetting(const plat::CodePageSettingResult &setting) {
    PasswordCodePage = setting.codePage != 0 ? setting.codePage : plat::kDefaultCodePage;
    startComplaint.clear();
    if (setting.codePage != 0)
        return;
    std::u16string written;
    (void)plat::FromUtf8(setting.written, &written);
    const std::u16string where = setting.fromVariable ? u"NOCTURO_CODEPAGE" : setting.file;
    startComplaint = u"The code page \"" + written + u"\" in " + where +
                     u" is not one Nocturo knows. Passwords are taken in code page " +
                     plat::DecimalText(plat::kDefaultCodePage) + u".";
}

void ReportStartSetting(Window owner) {
    if (startComplaint.empty())
        return;
    (void)plat::UiInForce().ShowBox(owner, startComplaint.c_str(), u"Warning", kWarningBox);
    startComplaint.clear();
}

std::intptr_t SettingsDlgProc(Window dialog, std::uint32_t message, std::uintptr_t wparam,
                              std::intptr_t) {
    if (message == plat::kMsgInitDialog)
        return OnInitDialog(dialog);
    if (message != plat::kMsgCommand)
        return 0;
    switch (static_cast<int>(wparam & 0xFFFF)) {
    case kControlSettingsOk:
    case plat::kCommandOk:
        return OnOk(dialog);
    case kControlSettingsCancel:
    case plat::kCommandCancel:
        (void)DesktopInForce().EndDialog(dialog, 0);
        return 1;
    default:
        return 0;
    }
}

void ShowSettings(Window owner) {
    chosenCodePage = 0;
    (void)DesktopInForce().RunDialog(AppInstance, kDialogSettings, owner, SettingsDlgProc, 0);
    if (chosenCodePage == 0)
        return;
    PasswordCodePage = chosenCodePage;
    if (!plat::SavePasswordCodePage(chosenCodePage)) {
        const std::u16string text = u"Unable to save the settings in " +
                                    plat::PasswordCodePageSetting().file +
                                    u". The code page holds until Nocturo ends.";
        (void)plat::UiInForce().ShowBox(owner, text.c_str(), u"Error", kErrorBox);
    }
}

} // namespace noc
