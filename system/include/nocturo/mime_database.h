// SPDX-License-Identifier: MIT
// File types from a freedesktop.org shared MIME-info database: the files
// update-mime-database writes (globs2, aliases, subclasses, magic) and the
// descriptions of each type (<media>/<subtype>.xml). The files are the same
// on every system, and so is this reader of them; the backends say where
// the database is and how a name is spelt in UTF-8.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "nocturo/filetypes.h"

namespace plat {

class MimeDatabaseTypes : public FileTypes {
  public:
    ~MimeDatabaseTypes() override;
    MimeDatabaseTypes(const MimeDatabaseTypes &) = delete;
    MimeDatabaseTypes &operator=(const MimeDatabaseTypes &) = delete;

    // Content by the database's magic alone: the type of the section of the
    // highest priority that matches (of two alike, the more specific), else
    // text/plain when LooksLikeText, else application/octet-stream. A
    // backend with a judge that knows more formats overrides this and
    // IsText.
    bool TypeOfContent(const void *data, std::size_t size, Content *content) override;
    bool IsText(const void *data, std::size_t size) override;

    std::vector<std::string> TypesOfName(const char16_t *name) final;
    bool IsA(const std::string &type, const std::string &parent) final;
    bool HasSignature(const std::string &type) final;
    bool CarriesSignature(const std::string &type, const void *data, std::size_t size) final;
    std::vector<StartPattern> SignatureStarts(const std::string &type) final;
    std::u16string Describe(const std::string &type) final;

  protected:
    // mimeDirs: the most important first. They are read on first use; a
    // folder that is not there adds nothing.
    explicit MimeDatabaseTypes(std::vector<std::filesystem::path> mimeDirs);

    // The name in UTF-8 as the system spells it, which the globs are
    // matched against; false when it has no such spelling.
    virtual bool NameInUtf8(const char16_t *name, std::string *utf8) = 0;
    // The database's UTF-8 as the program's text.
    virtual bool TextFromUtf8(std::string_view utf8, std::u16string *text) = 0;

  private:
    struct Database;
    const Database &Loaded();

    std::vector<std::filesystem::path> dirs_;
    std::once_flag loading_;
    std::unique_ptr<Database> database_;
    std::mutex describing_;
    std::map<std::string, std::u16string> descriptions_;
};

// Text in some character set, as file(1) tells it: none of the bytes text
// never holds (the C0 controls but BEL, BS, TAB, LF, VT, FF, CR and ESC;
// DEL), which takes in ASCII, UTF-8 and every 8-bit code page; or UTF-16
// or UTF-32 behind its byte-order mark, none of its units below 0x80 such
// a control.
[[nodiscard]] bool LooksLikeText(const void *data, std::size_t size);

} // namespace plat
