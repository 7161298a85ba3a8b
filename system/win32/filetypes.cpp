// SPDX-License-Identifier: MIT
// File types on Windows, which keeps no MIME database of its own: the
// freedesktop.org shared MIME-info database the program ships in
// share\mime beside its executable, content told by that database's magic
// and the text test.
#include <windows.h>

#include "nocturo/mime_database.h"
#include "nocturo/win32.h"

namespace plat::win32 {
namespace {

class ShippedTypes final : public MimeDatabaseTypes {
  public:
    explicit ShippedTypes(std::vector<std::filesystem::path> mimeDirs)
        : MimeDatabaseTypes(std::move(mimeDirs)) {}

  protected:
    bool NameInUtf8(const char16_t *name, std::string *utf8) override {
        *utf8 = Utf8(name);
        return true;
    }
    bool TextFromUtf8(std::string_view utf8, std::u16string *text) override {
        return FromUtf8(utf8, text);
    }
};

// The executable's own path, however long; empty when the system will not
// say.
std::filesystem::path ProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(path.size());
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
        if (length == 0)
            return {};
        if (length < size) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2); // cut short: the buffer was too small
    }
}

} // namespace

std::filesystem::path ShippedMimeFolder() {
    const std::filesystem::path program = ProgramPath();
    if (program.empty())
        return {};
    return program.parent_path() / L"share" / L"mime";
}

FileTypes &SystemFileTypes() {
    // Without the program's path, no folder at all: a relative one would
    // be the working folder's.
    const std::filesystem::path folder = ShippedMimeFolder();
    static ShippedTypes table(folder.empty() ? std::vector<std::filesystem::path>{}
                                             : std::vector<std::filesystem::path>{folder});
    return table;
}

} // namespace plat::win32

namespace plat {

std::unique_ptr<FileTypes> FileTypesFrom(std::vector<std::filesystem::path> mimeDirs) {
    return std::make_unique<win32::ShippedTypes>(std::move(mimeDirs));
}

} // namespace plat
