// SPDX-License-Identifier: MIT
// What the machine knows of file types: the type of some bytes by their
// content, the types a file name implies, and how types relate.
//
// Types are MIME names ("image/jpeg"). A backend answers from whatever
// database its machine has; one that has none answers "cannot tell" to
// everything, which is also what is in force until a backend installs its
// table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class FileTypes {
  public:
    virtual ~FileTypes() = default;

    struct Content {
        std::string type;  // application/octet-stream when nothing is recognised
        bool text = false; // the bytes are text in some character set
    };
    // The type of data, the first bytes of a file. False: this table cannot
    // look at content.
    virtual bool TypeOfContent(const void *data, std::size_t size, Content *content) = 0;
    // The types a file name (no folder) implies, all equally likely; empty
    // when it implies none.
    virtual std::vector<std::string> TypesOfName(const char16_t *name) = 0;
    // type is parent, an alias of it, or a kind of it, however remotely
    // (a subclass of a subclass; every text/* type is a kind of text/plain).
    virtual bool IsA(const std::string &type, const std::string &parent) = 0;
    // Files of type can be recognised by their content: the type, or one it
    // is a kind of, has a signature in the database.
    virtual bool HasSignature(const std::string &type) = 0;
    // The bytes carry such a signature of type or of one it is a kind of:
    // a quick confirmation, where TypeOfContent weighs every type there is.
    virtual bool CarriesSignature(const std::string &type, const void *data, std::size_t size) = 0;
    // What the first eight bytes of a file show under a signature of type
    // or of one it is a kind of: under mask, equal to value.
    struct StartPattern {
        std::uint8_t value[8];
        std::uint8_t mask[8];
        bool operator==(const StartPattern &) const = default;
    };
    // One pattern for each way those signatures let a file begin, each told
    // once; empty when some way fixes none of the first eight bytes (a
    // signature further in, or at a range of offsets) or there is no
    // signature at all. What a key search may take for sure of a file's
    // first block, when the file carries its type's signature.
    virtual std::vector<StartPattern> SignatureStarts(const std::string &type) = 0;
    // The bytes are text in some character set: the text test of
    // TypeOfContent alone, which costs far less. False also when this table
    // cannot look at content.
    virtual bool IsText(const void *data, std::size_t size) = 0;
    // The database's name for the type ("JPEG image"); the type itself when
    // it has none.
    virtual std::u16string Describe(const std::string &type) = 0;
};

// The table that can tell nothing: in force until a program installs the
// machine's (nocturo/services.h).
FileTypes &UnknowingFileTypes();

} // namespace plat
