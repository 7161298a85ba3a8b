// SPDX-License-Identifier: MIT
#include "text_form.h"

#include <algorithm>
#include <cstring>

#include "nocturo/codepage.h"
#include "nocturo/keying.h"
#include "nocturo/system.h"

namespace noc::recovery {
namespace {

constexpr std::uint32_t kAsked = 0x80000000u;
constexpr std::size_t kBmp = 0x10000;

bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// FNV-1a, then a finaliser, so that the top bits that pick a slot are mixed.
std::uint32_t Hash(std::string_view form) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const char c : form)
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h >> 32);
}

} // namespace

bool DecodeUtf8(std::string_view text, std::u32string *out) {
    out->clear();
    // Most lines of most lists are ASCII, which is its own UTF-8.
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
        out->assign(text.begin(), text.end());
        return true;
    }
    // Room enough up front: a growth would leave a copy of the text behind.
    std::u16string wide;
    wide.reserve(text.size());
    out->reserve(text.size());
    const bool decoded = plat::FromUtf8(text, &wide);
    bool valid = decoded;
    for (std::size_t i = 0; valid && i < wide.size(); ++i) {
        const char32_t c = wide[i];
        if (IsHighSurrogate(c) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
            out->push_back(0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            valid = false; // an escape for a byte that was no UTF-8
        } else {
            out->push_back(c);
        }
    }
    if (!wide.empty())
        SecureWipe(wide.data(), wide.size() * sizeof(char16_t));
    return valid;
}

CodePageForm::~CodePageForm() {
    // Which characters were asked tells something of the passwords.
    WipeVector(known_);
}

CodePageForm::CodePageForm(unsigned codePage) : codePage_(codePage) {
    char probe[4];
    supported_ = plat::WideToCodePage(codePage, u"a", probe, sizeof probe).supported;
}

int CodePageForm::Encode(char32_t c, char *bytes) {
    if (!supported_ || c == 0 || c > 0x10FFFF)
        return 0;
    if (c < kBmp) {
        if (known_.empty())
            known_.assign(kBmp, 0);
        const std::uint32_t entry = known_[c];
        if (entry != 0) {
            bytes[0] = static_cast<char>(entry & 0xFF);
            bytes[1] = static_cast<char>((entry >> 8) & 0xFF);
            return static_cast<int>((entry >> 16) & 0xFF);
        }
    }
    // A lone surrogate is a character the dialog has no form for either.
    char16_t wide[3] = {static_cast<char16_t>(c), 0, 0};
    if (c >= kBmp) {
        wide[0] = static_cast<char16_t>(0xD800 + ((c - kBmp) >> 10));
        wide[1] = static_cast<char16_t>(0xDC00 + ((c - kBmp) & 0x3FF));
    }
    char form[4] = {};
    const plat::Converted converted = plat::WideToCodePage(codePage_, wide, form, sizeof form);
    int length = converted.complete && !IsHighSurrogate(c) && !IsLowSurrogate(c)
                     ? static_cast<int>(converted.written) - 1
                     : 0;
    if (length > 2)
        length = 0;
    bytes[0] = form[0];
    bytes[1] = form[1];
    if (c < kBmp) {
        known_[c] = kAsked | static_cast<std::uint32_t>(length) << 16 |
                    static_cast<std::uint32_t>(static_cast<unsigned char>(form[1])) << 8 |
                    static_cast<unsigned char>(form[0]);
    }
    return length;
}

FormResult CodePageForm::Convert(std::u32string_view text, Missing missing, char *out,
                                 std::size_t *length) {
    std::size_t units = 0;
    std::size_t written = 0;
    FormResult result = FormResult::Ok;
    for (const char32_t c : text) {
        units += c >= kBmp ? 2 : 1;
        char bytes[2];
        int count = Encode(c, bytes);
        if (count == 0 && missing == Missing::Refuse) {
            result = FormResult::Missing;
            break;
        }
        if (count == 0) {
            bytes[0] = '?';
            count = 1;
        }
        if (units > kPasswordUnits || written + static_cast<std::size_t>(count) >= kPasswordBytes) {
            result = FormResult::TooLong;
            break;
        }
        for (int i = 0; i < count; ++i)
            out[written++] = bytes[i];
    }
    if (result != FormResult::Ok) {
        SecureWipe(out, written);
        written = 0;
    }
    out[written] = 0;
    *length = written;
    return result;
}

char KeyedAs(char c, std::size_t position) {
    // Seventeen characters: spaces after the first block never drop, so
    // the form keeps every position and shows what became of c.
    char probe[18] = "xxxxxxxxxxxxxxxxx";
    char form[sizeof probe];
    probe[position < 17 ? position : 16] = c;
    (void)KeyEquivalentForm(probe, 17, form, sizeof form);
    return form[position < 17 ? position : 16];
}

bool TrailingSpaceDrops(std::size_t length) {
    if (length == 0 || length >= kPasswordBytes)
        return false;
    char probe[kPasswordCopy];
    std::memset(probe, 'x', length - 1);
    probe[length - 1] = ' ';
    char form[kPasswordCopy];
    return KeyEquivalentForm(probe, length, form, sizeof form) < length;
}

KeySet::~KeySet() {
    WipeVector(forms_);
    WipeVector(slots_);
}

std::string_view KeySet::Form(std::size_t index) const {
    const std::size_t begin = starts_[index];
    const std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] : forms_.size();
    return std::string_view(forms_.data() + begin, end - begin);
}

bool KeySet::Insert(const char *password, std::size_t length) {
    char form[kPasswordCopy];
    const std::size_t formLength = KeyEquivalentForm(password, length, form, sizeof form);
    const std::string_view wanted(form, formLength);
    if ((starts_.size() + 1) * 2 > slots_.size())
        Grow();
    const std::uint32_t hash = Hash(wanted);
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    bool fresh = true;
    while (slots_[slot] != 0) {
        const std::uint64_t entry = slots_[slot];
        if (entry >> 32 == hash && Form(static_cast<std::uint32_t>(entry) - 1) == wanted) {
            fresh = false;
            break;
        }
        slot = (slot + 1) & mask;
    }
    if (fresh) {
        slots_[slot] = static_cast<std::uint64_t>(hash) << 32 | (starts_.size() + 1);
        taken_.push_back(static_cast<std::uint32_t>(slot));
        starts_.push_back(static_cast<std::uint32_t>(forms_.size()));
        AppendWiped(forms_, form, formLength);
    }
    SecureWipe(form, sizeof form);
    return fresh;
}

void KeySet::Grow() {
    std::vector<std::uint64_t> larger(slots_.empty() ? 64 : slots_.size() * 2, 0);
    const std::size_t mask = larger.size() - 1;
    taken_.clear();
    for (const std::uint64_t entry : slots_) {
        if (entry == 0)
            continue;
        std::size_t slot = (entry >> 32) & mask;
        while (larger[slot] != 0)
            slot = (slot + 1) & mask;
        larger[slot] = entry;
        taken_.push_back(static_cast<std::uint32_t>(slot));
    }
    WipeVector(slots_);
    slots_.swap(larger);
}

void KeySet::Clear() {
    for (const std::uint32_t slot : taken_)
        slots_[slot] = 0;
    taken_.clear();
    starts_.clear();
    WipeVector(forms_);
}

} // namespace noc::recovery
