// SPDX-License-Identifier: MIT
// Where the window's one setting is on POSIX: the user's config folder.
#include <cstdlib>
#include <string>

#include "nocturo/codepage.h"
#include "nocturo/posix.h"
#include "nocturo/system.h"

namespace plat::posix {

std::string SettingsFile() {
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/nocturo/settings";
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.config/nocturo/settings";
    return {};
}

CodePageSettingResult CodePageSettingFrom(const char *variable, const std::string &settingsFile) {
    CodePageSettingResult result = CodePageSettingIn(variable, settingsFile);
    (void)FromUtf8(settingsFile, &result.file);
    return result;
}

} // namespace plat::posix

namespace plat {

CodePageSettingResult PasswordCodePageSetting() {
    return posix::CodePageSettingFrom(std::getenv(kCodePageVariable), posix::SettingsFile());
}

bool SavePasswordCodePage(unsigned codePage) {
    return WriteCodePageSetting(posix::SettingsFile(), codePage);
}

std::u16string StateFolder() {
    // Relative values are to be ignored, as the base directory rules say.
    std::string folder;
    const char *state = std::getenv("XDG_STATE_HOME");
    const char *home = std::getenv("HOME");
    if (state != nullptr && state[0] == '/')
        folder = std::string(state) + "/nocturo";
    else if (home != nullptr && home[0] == '/')
        folder = std::string(home) + "/.local/state/nocturo";
    std::u16string native;
    if (!FromUtf8(folder, &native))
        return {};
    return native;
}

} // namespace plat
