// SPDX-License-Identifier: MIT
// The code pages besides 1252, through the C library's iconv.
//
// glibc's tables for these pages agree with the device's, but a few of its
// conversions out of Unicode are "best fit" (U+00A5 to 0x5C in 932) and in
// 1255 and 1258 it decomposes a precomposed letter into a base and a
// combining mark. The device gives '?' for both, so a form counts only when
// it converts back to the same character and is no longer than one
// character of the page.
#include <cerrno>
#include <iconv.h>
#include <map>
#include <mutex>
#include <string>

#include "nocturo/codepage.h"
#include "nocturo/posix.h"

namespace plat::posix {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// A converter pair for one page, opened on first use and kept.
struct Pair {
    iconv_t out = kNoConverter; // UTF-32LE to the page
    iconv_t in = kNoConverter;  // and back
};

// One conversion of a whole buffer, with the converter reset before and
// flushed after. Returns the bytes produced, -1 when the input has no form.
int Convert(iconv_t converter, const char *input, std::size_t size, char *output,
            std::size_t capacity) {
    (void)iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(input);
    std::size_t inLeft = size;
    char *out = output;
    std::size_t outLeft = capacity;
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) ||
        iconv(converter, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1))
        return -1;
    return static_cast<int>(capacity - outLeft);
}

class IconvCodePages final : public CodePages {
  public:
    ~IconvCodePages() override {
        for (auto &[page, pair] : pairs_) {
            if (pair.out != kNoConverter)
                (void)iconv_close(pair.out);
            if (pair.in != kNoConverter)
                (void)iconv_close(pair.in);
        }
    }

    int Encode(unsigned codePage, char32_t c, char *bytes) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        const Pair &pair = Open(codePage);
        if (pair.out == kNoConverter || pair.in == kNoConverter)
            return -1;
        const char wide[4] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
                              static_cast<char>((c >> 16) & 0xFF),
                              static_cast<char>((c >> 24) & 0xFF)};
        char form[16];
        const int length = Convert(pair.out, wide, sizeof wide, form, sizeof form);
        if (length <= 0 || length > MaxCharBytes(codePage))
            return 0;
        char back[16];
        if (Convert(pair.in, form, static_cast<std::size_t>(length), back, sizeof back) != 4 ||
            std::char_traits<char>::compare(back, wide, 4) != 0)
            return 0;
        for (int i = 0; i < length; ++i)
            bytes[i] = form[i];
        return length;
    }

  private:
    const Pair &Open(unsigned codePage) {
        auto found = pairs_.find(codePage);
        if (found != pairs_.end())
            return found->second;
        Pair pair;
        if (IsKnownCodePage(codePage)) {
            const std::string name = "CP" + std::to_string(codePage);
            pair.out = iconv_open(name.c_str(), "UTF-32LE");
            pair.in = iconv_open("UTF-32LE", name.c_str());
        }
        return pairs_.emplace(codePage, pair).first->second;
    }

    std::mutex mutex_;
    std::map<unsigned, Pair> pairs_;
};

} // namespace

CodePages &SystemCodePages() {
    static IconvCodePages table;
    return table;
}

} // namespace plat::posix
