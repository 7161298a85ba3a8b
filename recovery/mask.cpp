// SPDX-License-Identifier: MIT
#include "nocturo/mask.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "text_form.h"

namespace noc::recovery {
namespace {

using Charset = std::vector<unsigned char>; // distinct bytes, in the order given

constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kSpecials = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";

void Add(Charset &set, unsigned char byte) {
    if (std::find(set.begin(), set.end(), byte) == set.end())
        set.push_back(byte);
}

void Add(Charset &set, std::string_view bytes) {
    for (const char c : bytes)
        Add(set, static_cast<unsigned char>(c));
}

// hashcat's built-in charsets; false for a letter that names none.
bool AddBuiltin(Charset &set, char32_t letter) {
    switch (letter) {
    case U'l':
        Add(set, kLower);
        return true;
    case U'u':
        Add(set, kUpper);
        return true;
    case U'd':
        Add(set, kDigits);
        return true;
    case U's':
        Add(set, kSpecials);
        return true;
    case U'a':
        Add(set, kLower), Add(set, kUpper), Add(set, kDigits), Add(set, kSpecials);
        return true;
    case U'h':
        Add(set, kDigits), Add(set, "abcdef");
        return true;
    case U'H':
        Add(set, kDigits), Add(set, "ABCDEF");
        return true;
    case U'b':
        // A password holds no 0: it would end the text.
        for (unsigned byte = 1; byte <= 0xFF; ++byte)
            Add(set, static_cast<unsigned char>(byte));
        return true;
    default:
        return false;
    }
}

std::size_t Utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Reads one text of the mask's syntax. A mask gives each position its own
// charset (customs: the four custom charsets, null for a custom charset's
// own text); a custom charset is one charset of everything it names.
class SyntaxReader {
  public:
    SyntaxReader(CodePageForm &form, const std::array<Charset, 4> *customs)
        : form_(form), customs_(customs) {}

    MaskError Read(std::string_view text, std::vector<Charset> &positions, std::size_t *offset);

  private:
    MaskError Escape(char32_t letter, Charset &set) const;
    MaskError Literal(char32_t c, std::vector<Charset> &positions);

    CodePageForm &form_;
    const std::array<Charset, 4> *customs_;
};

MaskError SyntaxReader::Escape(char32_t letter, Charset &set) const {
    if (letter == U'?') {
        Add(set, '?');
        return MaskError::None;
    }
    if (letter >= U'1' && letter <= U'4') {
        if (customs_ == nullptr)
            return MaskError::CustomInCustom;
        const Charset &custom = (*customs_)[letter - U'1'];
        if (custom.empty())
            return MaskError::UndefinedCustom;
        for (const unsigned char byte : custom)
            Add(set, byte);
        return MaskError::None;
    }
    return AddBuiltin(set, letter) ? MaskError::None : MaskError::UnknownCharset;
}

MaskError SyntaxReader::Literal(char32_t c, std::vector<Charset> &positions) {
    char bytes[2];
    const int count = form_.Encode(c, bytes);
    if (count == 0)
        return MaskError::NoForm;
    if (customs_ == nullptr && count > 1)
        return MaskError::WideInCharset;
    for (int i = 0; i < count; ++i) {
        if (customs_ != nullptr || positions.empty())
            positions.emplace_back();
        Add(positions.back(), static_cast<unsigned char>(bytes[i]));
    }
    return MaskError::None;
}

MaskError SyntaxReader::Read(std::string_view text, std::vector<Charset> &positions,
                             std::size_t *offset) {
    std::u32string chars;
    *offset = 0;
    if (!DecodeUtf8(text, &chars))
        return MaskError::NotUtf8;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        MaskError error = MaskError::None;
        if (chars[i] != U'?') {
            error = Literal(chars[i], positions);
        } else if (i + 1 == chars.size()) {
            error = MaskError::UnknownCharset;
        } else {
            if (customs_ != nullptr || positions.empty())
                positions.emplace_back();
            error = Escape(chars[i + 1], positions.back());
        }
        if (error != MaskError::None)
            return error;
        const std::size_t taken = chars[i] == U'?' ? 2 : 1;
        for (std::size_t k = 0; k < taken; ++k)
            *offset += Utf8Length(chars[i + k]);
        i += taken - 1;
    }
    return MaskError::None;
}

// One length's share of the numbers.
struct Length {
    std::size_t positions = 0;
    bool dropSpace = false; // its last position leaves out the key's spaces
    std::uint64_t count = 0;
    std::uint64_t first = 0; // the number of its first candidate
};

// A charset as one position holds it: one character per key class.
Charset OnePerKey(const Charset &set, std::size_t position) {
    Charset kept;
    std::vector<char> seen;
    for (const unsigned char byte : set) {
        const char keyed = KeyedAs(static_cast<char>(byte), position);
        if (std::find(seen.begin(), seen.end(), keyed) == seen.end()) {
            seen.push_back(keyed);
            kept.push_back(byte);
        }
    }
    return kept;
}

Charset WithoutSpaces(const Charset &set, std::size_t position) {
    Charset kept;
    for (const unsigned char byte : set) {
        if (KeyedAs(static_cast<char>(byte), position) != ' ')
            kept.push_back(byte);
    }
    return kept;
}

class MaskSource final : public CandidateSource {
  public:
    MaskSource(std::vector<Charset> full, std::vector<Charset> spaceless,
               std::vector<Length> lengths, std::uint64_t total)
        : full_(std::move(full)), spaceless_(std::move(spaceless)), lengths_(std::move(lengths)),
          total_(total) {
        Place(0);
    }
    ~MaskSource() override {
        SecureWipe(text_, sizeof text_);
        SecureWipe(digits_, sizeof digits_); // the candidate by another name
    }

    std::optional<std::uint64_t> Count() override { return total_; }
    std::uint64_t Position() const override { return number_; }
    bool Seek(std::uint64_t number) override;
    SourceResult Next(Candidate &out) override;
    ShortRun NextShort(std::uint64_t end, std::uint8_t *forms, std::size_t most) override;

  private:
    const Charset &Set(std::size_t position) const {
        const Length &length = lengths_[lengthIndex_];
        const bool last = position + 1 == length.positions;
        return last && length.dropSpace ? spaceless_[position] : full_[position];
    }
    void Place(std::uint64_t number);
    void Advance();
    void Carry(std::size_t positions);
    [[nodiscard]] std::uint64_t Form(std::size_t positions) const;
    void Add(std::uint64_t delta);

    std::vector<Charset> full_;
    std::vector<Charset> spaceless_;
    std::vector<Length> lengths_;
    std::uint64_t total_;
    std::uint64_t number_ = 0; // the candidate text_ holds
    std::size_t lengthIndex_ = 0;
    std::size_t digits_[kPasswordBytes] = {};
    char text_[kPasswordCopy] = {};
};

void MaskSource::Place(std::uint64_t number) {
    number_ = number;
    if (number >= total_)
        return;
    lengthIndex_ = 0;
    while (number >= lengths_[lengthIndex_].first + lengths_[lengthIndex_].count)
        ++lengthIndex_;
    std::uint64_t rest = number - lengths_[lengthIndex_].first;
    const std::size_t positions = lengths_[lengthIndex_].positions;
    for (std::size_t i = positions; i-- > 0;) {
        const Charset &set = Set(i);
        digits_[i] = static_cast<std::size_t>(rest % set.size());
        rest /= set.size();
        text_[i] = static_cast<char>(set[digits_[i]]);
    }
    text_[positions] = 0;
}

void MaskSource::Advance() {
    ++number_;
    if (number_ >= total_)
        return;
    const Length &length = lengths_[lengthIndex_];
    if (number_ == length.first + length.count) {
        Place(number_); // the next length, from its first candidate
        return;
    }
    Carry(length.positions);
}

// The digits one up from the position below positions on, within a length.
void MaskSource::Carry(std::size_t positions) {
    for (std::size_t i = positions; i-- > 0;) {
        const Charset &set = Set(i);
        if (++digits_[i] < set.size()) {
            text_[i] = static_cast<char>(set[digits_[i]]);
            return;
        }
        digits_[i] = 0;
        text_[i] = static_cast<char>(set[0]);
    }
}

// The candidate held, of at most 8 positions, its characters in the low
// bytes of a word (NextShort's static_assert), spaces after them.
std::uint64_t MaskSource::Form(std::size_t positions) const {
    constexpr std::uint64_t kSpaces = 0x2020202020202020u;
    const std::uint64_t own =
        positions >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * positions)) - 1;
    std::uint64_t word;
    std::memcpy(&word, text_, 8); // a load, where a copy of positions bytes is a call
    return (word & own) | (kSpaces & ~own);
}

// A step forward within a length adds to the digits from the right, the
// carry soon spent: a share's stride costs a digit or two, not a decoding.
void MaskSource::Add(std::uint64_t delta) {
    number_ += delta;
    for (std::size_t i = lengths_[lengthIndex_].positions; delta != 0 && i-- > 0;) {
        const Charset &set = Set(i);
        delta += digits_[i];
        digits_[i] = static_cast<std::size_t>(delta % set.size());
        delta /= set.size();
        text_[i] = static_cast<char>(set[digits_[i]]);
    }
}

bool MaskSource::Seek(std::uint64_t number) {
    const bool inLength = number_ < total_ && number >= number_ &&
                          number < lengths_[lengthIndex_].first + lengths_[lengthIndex_].count;
    if (inLength)
        Add(number - number_);
    else
        Place(number);
    return true;
}

SourceResult MaskSource::Next(Candidate &out) {
    if (number_ >= total_)
        return SourceResult::End;
    const std::size_t positions = lengths_[lengthIndex_].positions;
    std::memcpy(out.text, text_, positions + 1);
    out.length = positions;
    out.number = number_;
    Advance();
    return SourceResult::Candidate;
}

// The last position turns through its charset on a word whose other bytes
// stay: a store a candidate, the odometer's carry once a turn.
ShortRun MaskSource::NextShort(std::uint64_t end, std::uint8_t *forms, std::size_t most) {
    static_assert(std::endian::native == std::endian::little, "a form's byte i is bits 8i");
    if (number_ >= total_ || lengths_[lengthIndex_].positions > kShortPassword)
        return {};
    const Length &length = lengths_[lengthIndex_];
    const std::uint64_t stop = std::min({end, length.first + length.count, number_ + most});
    if (number_ >= stop)
        return {};
    const ShortRun run{number_, length.positions, static_cast<std::size_t>(stop - number_)};
    const std::size_t last = length.positions - 1;
    const Charset &lastSet = Set(last);
    const int shift = static_cast<int>(8 * last);
    std::size_t filled = 0;
    while (number_ < stop) {
        const std::uint64_t head = Form(length.positions) & ~(std::uint64_t{0xFF} << shift);
        const std::size_t digit = digits_[last];
        const auto turn = static_cast<std::size_t>(
            std::min<std::uint64_t>(lastSet.size() - digit, stop - number_));
        for (std::size_t k = 0; k < turn; ++k) {
            const std::uint64_t form = head | std::uint64_t{lastSet[digit + k]} << shift;
            std::memcpy(forms + 8 * filled++, &form, 8);
        }
        number_ += turn;
        if (digit + turn < lastSet.size()) {
            digits_[last] = digit + turn;
            text_[last] = static_cast<char>(lastSet[digit + turn]);
        } else if (number_ == length.first + length.count) {
            Place(number_); // the next length, from its first candidate
            break;
        } else {
            digits_[last] = 0;
            text_[last] = static_cast<char>(lastSet[0]);
            Carry(last);
        }
    }
    return run;
}

struct Layout {
    MaskError error = MaskError::None;
    std::vector<Length> lengths;
    std::uint64_t total = 0;
};

// The lengths tried, each with its count; a count past 2^64 - 1 is refused.
Layout LayOut(const MaskRequest &request, const std::vector<Charset> &full,
              const std::vector<Charset> &spaceless) {
    Layout layout;
    std::size_t shortest = full.size();
    std::size_t longest = full.size();
    if (request.increment) {
        shortest = request.incrementMin;
        longest = request.incrementMax == 0 ? full.size() : request.incrementMax;
        if (shortest < 1 || shortest > longest || longest > full.size()) {
            layout.error = MaskError::BadIncrement;
            return layout;
        }
    }
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t positions = shortest; positions <= longest; ++positions) {
        Length length;
        length.positions = positions;
        length.dropSpace = positions > shortest && TrailingSpaceDrops(positions);
        length.count = 1;
        length.first = layout.total;
        for (std::size_t i = 0; i < positions; ++i) {
            const bool last = i + 1 == positions;
            const std::uint64_t radix = (last && length.dropSpace ? spaceless : full)[i].size();
            if (radix != 0 && length.count > kMost / radix) {
                layout.error = MaskError::TooMany;
                return layout;
            }
            length.count *= radix;
        }
        if (length.count > kMost - layout.total) {
            layout.error = MaskError::TooMany;
            return layout;
        }
        layout.total += length.count;
        if (length.count != 0)
            layout.lengths.push_back(length);
    }
    return layout;
}

MaskResult Fault(MaskError error, int text, std::size_t offset) {
    MaskResult result;
    result.error = error;
    result.text = text;
    result.offset = offset;
    return result;
}

} // namespace

MaskResult MakeMaskSource(const MaskRequest &request, unsigned codePage) {
    CodePageForm form(codePage);
    if (!form.Supported())
        return Fault(MaskError::CodePage, 0, 0);
    std::array<Charset, 4> customs;
    std::size_t offset = 0;
    for (std::size_t k = 0; k < customs.size(); ++k) {
        std::vector<Charset> one;
        SyntaxReader reader(form, nullptr);
        const MaskError error = reader.Read(request.custom[k], one, &offset);
        if (error != MaskError::None)
            return Fault(error, static_cast<int>(k) + 1, offset);
        if (!one.empty())
            customs[k] = one.front();
    }
    std::vector<Charset> positions;
    const MaskError error = SyntaxReader(form, &customs).Read(request.mask, positions, &offset);
    if (error != MaskError::None)
        return Fault(error, 0, offset);
    if (positions.empty())
        return Fault(MaskError::Empty, 0, 0);
    if (positions.size() >= kPasswordBytes)
        return Fault(MaskError::TooLong, 0, 0);
    std::vector<Charset> full;
    std::vector<Charset> spaceless;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        full.push_back(OnePerKey(positions[i], i));
        spaceless.push_back(WithoutSpaces(full.back(), i));
    }
    Layout layout = LayOut(request, full, spaceless);
    if (layout.error != MaskError::None)
        return Fault(layout.error, 0, 0);
    MaskResult result;
    result.source = std::make_unique<MaskSource>(std::move(full), std::move(spaceless),
                                                 std::move(layout.lengths), layout.total);
    return result;
}

} // namespace noc::recovery
