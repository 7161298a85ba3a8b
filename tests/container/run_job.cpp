// SPDX-License-Identifier: MIT
// One file job on the machine's own file system, answering No to the
// closing question, taking the place the save-as picker proposes, and
// printing any other message: how scripts compare what two builds write and
// read, byte for byte.
//
//   nocturo_run_job encrypt|decrypt PATH PASSWORD-HEX
//
// PATH reaches the job as it stands; the password is given as the hex of
// its 8-bit form, so both builds get the same bytes whatever their command
// lines' code pages. Exit status 0 when the job ended Done.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "native_files.h"
#include "nocturo/filejob.h"
#include "nocturo/services.h"

namespace {

class AnsweringUi final : public plat::Ui {
  public:
    int ShowBox(plat::Window, const char16_t *text, const char16_t *,
                std::uint32_t style) override {
        if ((style & plat::kBoxYesNo) != 0)
            return plat::kAnswerNo;
        std::string line;
        for (const char16_t *c = text; *c != 0; ++c)
            line.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
        std::fprintf(stderr, "nocturo_run_job: %s\n", line.c_str());
        return plat::kAnswerOk;
    }
    bool PickFileToSave(plat::PickerRequest &request) override { return request.file[0] != 0; }
    bool PickFileToOpen(plat::PickerRequest &) override { return false; }
    bool OpenWithDefaultHandler(const plat::ShellOpenRequest &) override { return false; }
    void Progress(plat::Window, std::uint64_t, std::uint64_t) override {}
};

bool FromHex(const std::u16string &hex, std::vector<char> *bytes) {
    const auto digit = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes->push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

int Run(const std::u16string &command, const std::u16string &path, const std::u16string &hex) {
    // The prompt's buffer: 256 bytes, the password and its terminator first.
    std::vector<char> password;
    if ((command != u"encrypt" && command != u"decrypt") || path.empty() ||
        !FromHex(hex, &password) || password.empty() || password.size() > 127) {
        std::fprintf(stderr, "usage: nocturo_run_job encrypt|decrypt PATH PASSWORD-HEX\n");
        return 2;
    }
    password.resize(256, '\0');
    AnsweringUi ui;
    const plat::Installed installed(plat::Services{&nativefs::RealFiles(), &ui});
    // As a script restores: a stored path that is not absolute here (the
    // other build's "/..." on Windows) goes beside the container unasked.
    noc::FileJobOptions options;
    options.confirmPlace = false;
    const noc::FileJobResult result = noc::RunFileJob(
        plat::Window::None, command == u"encrypt" ? 0 : 1, path.c_str(), password.data(), options);
    return result.outcome == noc::JobOutcome::Done ? 0 : 1;
}

} // namespace

#ifdef _WIN32
// Wide arguments: the narrow ones would pass through the ANSI code page.
int wmain(int argc, wchar_t **argv) {
    if (argc != 4)
        return Run(u"", u"", u"");
    const auto wide = [](const wchar_t *text) {
        return std::u16string(text, text + std::wcslen(text));
    };
    return Run(wide(argv[1]), wide(argv[2]), wide(argv[3]));
}
#else
int main(int argc, char **argv) {
    if (argc != 4)
        return Run(u"", u"", u"");
    const auto wide = [](const char *text) { return nativefs::Wide(text); };
    return Run(wide(argv[1]), wide(argv[2]), wide(argv[3]));
}
#endif
