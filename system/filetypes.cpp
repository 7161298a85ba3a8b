// SPDX-License-Identifier: MIT
#include "nocturo/filetypes.h"

namespace plat {
namespace {

// No database at all: nothing is recognised, nothing relates.
class Unknowing final : public FileTypes {
  public:
    bool TypeOfContent(const void *, std::size_t, Content *) override { return false; }
    std::vector<std::string> TypesOfName(const char16_t *) override { return {}; }
    bool IsA(const std::string &type, const std::string &parent) override { return type == parent; }
    bool HasSignature(const std::string &) override { return false; }
    bool CarriesSignature(const std::string &, const void *, std::size_t) override { return false; }
    std::vector<StartPattern> SignatureStarts(const std::string &) override { return {}; }
    bool IsText(const void *, std::size_t) override { return false; }
    std::u16string Describe(const std::string &type) override {
        return std::u16string(type.begin(), type.end());
    }
};

} // namespace

FileTypes &UnknowingFileTypes() {
    static Unknowing unknowing;
    return unknowing;
}

} // namespace plat
