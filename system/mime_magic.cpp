// SPDX-License-Identifier: MIT
#include "mime_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "nocturo/mime_database.h"

namespace plat::mime {
namespace {

constexpr char kMagicHead[] = "MIME-Magic\0\n";
constexpr std::size_t kMagicHeadSize = sizeof kMagicHead - 1;

// A compiled magic file: kMagicHead, then "[priority:type]" headers,
// each followed by rules "[indent]>offset=LLvalue[&mask][~size][+range]"
// whose values are binary and may hold any byte, so every rule is stepped
// over by its declared length.
class MagicReader {
  public:
    explicit MagicReader(const std::string &data) : data_(data) {}

    bool AtEnd() const { return at_ >= data_.size(); }
    bool AtHeader() const { return data_[at_] == '['; }

    // "[priority:type]\n"; false when it is cut short.
    bool Header(MagicSection *section) {
        const std::size_t end = data_.find("]\n", at_);
        if (end == std::string::npos)
            return false;
        const std::string header = data_.substr(at_ + 1, end - at_ - 1);
        const std::size_t colon = header.find(':');
        at_ = end + 2;
        if (colon == std::string::npos)
            return true; // a section of no type, whose rules are skipped
        section->priority = std::atoi(header.substr(0, colon).c_str());
        section->type = header.substr(colon + 1);
        return true;
    }

    // One rule; false when it is cut short or malformed.
    bool Rule(MagicRule *rule) {
        rule->indent = static_cast<unsigned>(Number());
        if (!Take('>'))
            return false;
        rule->offset = Number();
        if (!Take('=') || at_ + 2 > data_.size())
            return false;
        const std::size_t length = (Byte(at_) << 8) | Byte(at_ + 1);
        at_ += 2;
        rule->value = data_.substr(at_, length);
        at_ += length;
        if (Take('&')) {
            rule->mask = data_.substr(at_, length);
            at_ += length;
        }
        const std::size_t wordSize = Take('~') ? Number() : 1;
        if (Take('+'))
            rule->range = std::max<std::size_t>(1, Number());
        if (!Take('\n') || rule->value.size() != length ||
            (!rule->mask.empty() && rule->mask.size() != length))
            return false;
        InHostOrder(rule, wordSize);
        return true;
    }

  private:
    std::size_t Byte(std::size_t at) const { return static_cast<unsigned char>(data_[at]); }

    bool Take(char c) {
        if (AtEnd() || data_[at_] != c)
            return false;
        ++at_;
        return true;
    }

    std::size_t Number() {
        std::size_t value = 0;
        while (!AtEnd() && data_[at_] >= '0' && data_[at_] <= '9')
            value = value * 10 + static_cast<std::size_t>(data_[at_++] - '0');
        return value;
    }

    // Values of wider words are stored big-endian; this host's files hold
    // them the other way round.
    static void InHostOrder(MagicRule *rule, std::size_t wordSize) {
        const std::size_t length = rule->value.size();
        if ((wordSize != 2 && wordSize != 4) || length % wordSize != 0)
            return;
        for (std::size_t i = 0; i < length; i += wordSize) {
            const auto from = static_cast<std::ptrdiff_t>(i);
            const auto to = static_cast<std::ptrdiff_t>(i + wordSize);
            std::reverse(rule->value.begin() + from, rule->value.begin() + to);
            if (!rule->mask.empty())
                std::reverse(rule->mask.begin() + from, rule->mask.begin() + to);
        }
    }

    const std::string &data_;
    std::size_t at_ = kMagicHeadSize;
};

bool RuleMatches(const MagicRule &rule, const unsigned char *data, std::size_t size) {
    const std::size_t length = rule.value.size();
    for (std::size_t offset = rule.offset; offset < rule.offset + rule.range; ++offset) {
        if (offset + length > size)
            return false;
        bool same = true;
        for (std::size_t i = 0; i < length && same; ++i) {
            const auto mask = rule.mask.empty() ? 0xFFu : static_cast<unsigned char>(rule.mask[i]);
            same = ((data[offset + i] ^ static_cast<unsigned char>(rule.value[i])) & mask) == 0;
        }
        if (same)
            return true;
    }
    return false;
}

// Rule i matches, and so does one of the rules nested in it, if it has any.
bool TreeMatches(const std::vector<MagicRule> &rules, std::size_t i, const unsigned char *data,
                 std::size_t size) {
    if (!RuleMatches(rules[i], data, size))
        return false;
    bool nested = false;
    for (std::size_t j = i + 1; j < rules.size() && rules[j].indent > rules[i].indent; ++j) {
        if (rules[j].indent != rules[i].indent + 1)
            continue;
        nested = true;
        if (TreeMatches(rules, j, data, size))
            return true;
    }
    return !nested;
}

// file(1)'s class of bytes that no text holds.
bool NeverInText(std::uint32_t c) {
    return (c < 0x20 && (c < 0x07 || c > 0x0D) && c != 0x1B) || c == 0x7F;
}

// UTF-16 or UTF-32 after its byte-order mark, of width bytes a unit, the
// most significant first when bigEndian: no unit below 0x80 that text
// never holds.
bool LooksLikeWideText(const unsigned char *data, std::size_t size, std::size_t width,
                       bool bigEndian) {
    if (size < 2 * width)
        return false;
    for (std::size_t at = width; at + width <= size; at += width) {
        std::uint32_t unit = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const std::size_t byte = bigEndian ? at + i : at + width - 1 - i;
            unit = (unit << 8) | data[byte];
        }
        if (NeverInText(unit))
            return false;
    }
    return true;
}

bool Starts(const unsigned char *data, std::size_t size, const char *mark, std::size_t length) {
    return size >= length && std::equal(data, data + length, mark, [](unsigned char a, char b) {
               return a == static_cast<unsigned char>(b);
           });
}

} // namespace

void ReadMagic(const std::string &data, std::vector<MagicSection> *sections) {
    if (data.compare(0, kMagicHeadSize, kMagicHead, kMagicHeadSize) != 0)
        return;
    MagicReader reader(data);
    MagicSection *section = nullptr;
    while (!reader.AtEnd()) {
        if (reader.AtHeader()) {
            MagicSection next;
            if (!reader.Header(&next))
                return;
            section = next.type.empty() ? nullptr : &sections->emplace_back(std::move(next));
            continue;
        }
        MagicRule rule;
        if (!reader.Rule(&rule))
            return;
        if (section != nullptr)
            section->rules.push_back(std::move(rule));
    }
}

bool SectionMatches(const MagicSection &section, const unsigned char *data, std::size_t size) {
    for (std::size_t i = 0; i < section.rules.size(); ++i) {
        if (section.rules[i].indent == 0 && TreeMatches(section.rules, i, data, size))
            return true;
    }
    return false;
}

} // namespace plat::mime

namespace plat {

bool LooksLikeText(const void *bytes, std::size_t size) {
    const auto *data = static_cast<const unsigned char *>(bytes);
    if (size == 0)
        return false;
    // UTF-32's marks begin as UTF-16's do, so they are tried first.
    if (mime::Starts(data, size, "\xFF\xFE\0\0", 4))
        return mime::LooksLikeWideText(data, size, 4, false);
    if (mime::Starts(data, size, "\0\0\xFE\xFF", 4))
        return mime::LooksLikeWideText(data, size, 4, true);
    if (mime::Starts(data, size, "\xFF\xFE", 2) || mime::Starts(data, size, "\xFE\xFF", 2))
        return mime::LooksLikeWideText(data, size, 2, data[0] == 0xFE);
    return std::none_of(data, data + size, [](unsigned char c) { return mime::NeverInText(c); });
}

} // namespace plat
