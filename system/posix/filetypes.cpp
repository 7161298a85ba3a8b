// SPDX-License-Identifier: MIT
// File types on a freedesktop machine: names and the relations between
// types from the shared MIME-info database of $XDG_DATA_HOME and
// $XDG_DATA_DIRS, as every desktop finds it; content through libmagic,
// which knows many more formats than the database's magic.
#include <cstdlib>
#include <magic.h>
#include <mutex>
#include <sstream>
#include <string_view>

#include "nocturo/mime_database.h"
#include "nocturo/posix.h"

namespace plat::posix {
namespace {

constexpr char kUnknownContent[] = "application/octet-stream";

class FreedesktopTypes final : public MimeDatabaseTypes {
  public:
    explicit FreedesktopTypes(std::vector<std::filesystem::path> mimeDirs)
        : MimeDatabaseTypes(std::move(mimeDirs)) {}
    ~FreedesktopTypes() override {
        for (const Opened *opened : {&magic_, &encoding_}) {
            if (opened->cookie != nullptr)
                magic_close(opened->cookie);
        }
    }
    FreedesktopTypes(const FreedesktopTypes &) = delete;
    FreedesktopTypes &operator=(const FreedesktopTypes &) = delete;

    bool TypeOfContent(const void *data, std::size_t size, Content *content) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        magic_t cookie = Cookie(magic_, kTypeAndEncoding);
        if (cookie == nullptr)
            return false;
        const char *answer = magic_buffer(cookie, data, size);
        if (answer == nullptr)
            return false;
        // "type; charset=name"
        const std::string text(answer);
        const std::size_t semicolon = text.find(';');
        content->type = text.substr(0, semicolon);
        if (content->type.empty())
            content->type = kUnknownContent;
        const std::size_t charset = text.find("charset=");
        content->text = charset != std::string::npos && text.compare(charset + 8, 6, "binary") != 0;
        return true;
    }

    bool IsText(const void *data, std::size_t size) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The character-set test alone, without the signatures.
        const char *answer = magic_buffer(Cookie(encoding_, kEncodingOnly), data, size);
        return answer != nullptr && std::string_view(answer) != "binary";
    }

  protected:
    // The bytes on disk, those that were no UTF-8 included.
    bool NameInUtf8(const char16_t *name, std::string *utf8) override { return ToUtf8(name, utf8); }
    bool TextFromUtf8(std::string_view utf8, std::u16string *text) override {
        return FromUtf8(utf8, text);
    }

  private:
    // The outer type only: a compressed file is what it is, not what it
    // holds.
    static constexpr int kTypeAndEncoding =
        MAGIC_MIME_TYPE | MAGIC_MIME_ENCODING | MAGIC_NO_CHECK_COMPRESS | MAGIC_NO_CHECK_ELF;
    static constexpr int kEncodingOnly =
        MAGIC_MIME_ENCODING | MAGIC_NO_CHECK_COMPRESS | MAGIC_NO_CHECK_ELF | MAGIC_NO_CHECK_SOFT |
        MAGIC_NO_CHECK_TAR | MAGIC_NO_CHECK_APPTYPE | MAGIC_NO_CHECK_CDF | MAGIC_NO_CHECK_CSV |
        MAGIC_NO_CHECK_JSON | MAGIC_NO_CHECK_TOKENS;

    struct Opened {
        bool tried = false;
        magic_t cookie = nullptr;
    };

    // A libmagic cookie with these flags, opened on first use; null when
    // libmagic or its database cannot be had.
    static magic_t Cookie(Opened &opened, int flags) {
        if (!opened.tried) {
            opened.tried = true;
            opened.cookie = magic_open(flags);
            if (opened.cookie != nullptr && magic_load(opened.cookie, nullptr) != 0) {
                magic_close(opened.cookie);
                opened.cookie = nullptr;
            }
        }
        return opened.cookie;
    }

    std::mutex mutex_;
    Opened magic_;
    Opened encoding_;
};

std::vector<std::filesystem::path> XdgMimeDirs() {
    std::vector<std::filesystem::path> dirs;
    const char *home = std::getenv("XDG_DATA_HOME");
    if (home != nullptr && home[0] == '/') {
        dirs.push_back(std::string(home) + "/mime");
    } else if (const char *user = std::getenv("HOME"); user != nullptr && user[0] == '/') {
        dirs.push_back(std::string(user) + "/.local/share/mime");
    }
    const char *list = std::getenv("XDG_DATA_DIRS");
    std::istringstream split(list != nullptr && list[0] != 0 ? list
                                                             : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(split, dir, ':');) {
        if (!dir.empty() && dir[0] == '/')
            dirs.push_back(dir + "/mime");
    }
    return dirs;
}

} // namespace

FileTypes &SystemFileTypes() {
    static FreedesktopTypes table(XdgMimeDirs());
    return table;
}

} // namespace plat::posix

namespace plat {

std::unique_ptr<FileTypes> FileTypesFrom(std::vector<std::filesystem::path> mimeDirs) {
    return std::make_unique<posix::FreedesktopTypes>(std::move(mimeDirs));
}

} // namespace plat
