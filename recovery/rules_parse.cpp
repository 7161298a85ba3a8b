// SPDX-License-Identifier: MIT
// Reading a rule file into functions and their arguments.
#include <cstring>

#include "nocturo/rules.h"
#include "nocturo/wipe.h"
#include "text_form.h"

namespace noc::recovery {
namespace {

constexpr std::size_t kMostRuleText = 64u << 20;

// What follows a function's letter: N a position or count, X a character.
struct Signature {
    char name;
    const char *arguments;
};

constexpr Signature kSignatures[] = {
    {':', ""},   {'l', ""},   {'u', ""},   {'c', ""},    {'C', ""},   {'t', ""},   {'T', "N"},
    {'r', ""},   {'d', ""},   {'p', "N"},  {'f', ""},    {'{', ""},   {'}', ""},   {'$', "X"},
    {'^', "X"},  {'[', ""},   {']', ""},   {'D', "N"},   {'x', "NN"}, {'O', "NN"}, {'i', "NX"},
    {'o', "NX"}, {'\'', "N"}, {'s', "XX"}, {'@', "X"},   {'z', "N"},  {'Z', "N"},  {'q', ""},
    {'k', ""},   {'K', ""},   {'*', "NN"}, {'L', "N"},   {'R', "N"},  {'+', "N"},  {'-', "N"},
    {'.', "N"},  {',', "N"},  {'y', "N"},  {'Y', "N"},   {'E', ""},   {'e', "X"},  {'3', "NX"},
    {'M', ""},   {'4', ""},   {'6', ""},   {'X', "NNN"}, {'Q', ""},   {'<', "N"},  {'>', "N"},
    {'_', "N"},  {'!', "X"},  {'/', "X"},  {'(', "X"},   {')', "X"},  {'=', "NX"}, {'%', "NX"},
};

const Signature *SignatureOf(char name) {
    for (const Signature &signature : kSignatures) {
        if (signature.name == name)
            return &signature;
    }
    return nullptr;
}

int PositionValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return -1;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::size_t Utf8SequenceLength(unsigned char lead) {
    return lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
}

// Reads one line's functions, keeping where it stopped for a refusal.
class LineReader {
  public:
    LineReader(std::string_view line, CodePageForm &form) : line_(line), form_(form) {}

    RuleError Read(std::vector<RuleFunction> &functions);
    [[nodiscard]] std::size_t FunctionAt() const { return functionAt_; }
    [[nodiscard]] std::string_view Function() const {
        return line_.substr(functionAt_, Utf8SequenceLength(Lead()));
    }

  private:
    unsigned char Lead() const { return static_cast<unsigned char>(line_[functionAt_]); }
    RuleError Position(std::uint8_t &value);
    RuleError Character(char &value);
    RuleError Arguments(const char *arguments, RuleFunction &function);

    std::string_view line_;
    CodePageForm &form_;
    std::size_t at_ = 0;
    std::size_t functionAt_ = 0;
};

RuleError LineReader::Position(std::uint8_t &value) {
    if (at_ >= line_.size())
        return RuleError::Incomplete;
    const int position = PositionValue(line_[at_++]);
    if (position < 0)
        return RuleError::BadPosition;
    value = static_cast<std::uint8_t>(position);
    return RuleError::None;
}

RuleError LineReader::Character(char &value) {
    if (at_ >= line_.size())
        return RuleError::Incomplete;
    // \xNN is the byte NN; a backslash not followed by two hex digits is
    // itself.
    if (line_[at_] == '\\' && at_ + 3 < line_.size() && line_[at_ + 1] == 'x' &&
        HexValue(line_[at_ + 2]) >= 0 && HexValue(line_[at_ + 3]) >= 0) {
        value = static_cast<char>(HexValue(line_[at_ + 2]) * 16 + HexValue(line_[at_ + 3]));
        at_ += 4;
        return RuleError::None;
    }
    const std::size_t length = Utf8SequenceLength(static_cast<unsigned char>(line_[at_]));
    std::u32string chars;
    if (at_ + length > line_.size() || !DecodeUtf8(line_.substr(at_, length), &chars) ||
        chars.size() != 1)
        return RuleError::NotUtf8;
    at_ += length;
    char bytes[2];
    const int count = form_.Encode(chars[0], bytes);
    if (count == 0)
        return RuleError::NoForm;
    if (count > 1)
        return RuleError::WideCharacter;
    value = bytes[0];
    return RuleError::None;
}

RuleError LineReader::Arguments(const char *arguments, RuleFunction &function) {
    std::uint8_t *positions[] = {&function.n, &function.m, &function.i};
    char *characters[] = {&function.x, &function.y};
    std::size_t nextPosition = 0;
    std::size_t nextCharacter = 0;
    for (const char *kind = arguments; *kind != 0; ++kind) {
        const RuleError error = *kind == 'N' ? Position(*positions[nextPosition++])
                                             : Character(*characters[nextCharacter++]);
        if (error != RuleError::None)
            return error;
    }
    return RuleError::None;
}

RuleError LineReader::Read(std::vector<RuleFunction> &functions) {
    while (at_ < line_.size()) {
        functionAt_ = at_;
        const char name = line_[at_++];
        if (name == ' ' || name == '\t')
            continue;
        const Signature *signature = SignatureOf(name);
        if (signature == nullptr)
            return RuleError::Unsupported;
        RuleFunction function;
        function.name = name;
        const RuleError error = Arguments(signature->arguments, function);
        if (error != RuleError::None)
            return error;
        if (name != ':')
            functions.push_back(function);
    }
    return RuleError::None;
}

RuleSetResult Refusal(RuleError error, std::size_t line, std::size_t column,
                      std::string_view function) {
    RuleSetResult result;
    result.error = error;
    result.line = line;
    result.column = column;
    result.function = std::string(function);
    return result;
}

} // namespace

RuleSetResult ParseRules(std::string_view text, unsigned codePage) {
    CodePageForm form(codePage);
    std::vector<std::vector<RuleFunction>> rules;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF")
            line.remove_prefix(3);
        if (line.empty() || line.front() == '#')
            continue;
        std::vector<RuleFunction> functions;
        LineReader reader(line, form);
        const RuleError error = reader.Read(functions);
        if (error != RuleError::None)
            return Refusal(error, number, reader.FunctionAt(), reader.Function());
        rules.push_back(std::move(functions));
    }
    if (rules.empty())
        return Refusal(RuleError::NoRules, 0, 0, {});
    RuleSetResult result;
    result.rules = std::make_shared<const RuleSet>(std::move(rules));
    return result;
}

RuleSetResult ReadRules(TextInput &input, unsigned codePage) {
    std::string text;
    char piece[64 * 1024];
    for (;;) {
        std::size_t got = 0;
        if (!input.Read(piece, sizeof piece, &got)) {
            RuleSetResult result = Refusal(RuleError::ReadFailed, 0, 0, {});
            result.reason = input.Reason();
            return result;
        }
        if (got == 0)
            break;
        if (text.size() + got > kMostRuleText)
            return Refusal(RuleError::TooLarge, 0, 0, {});
        text.append(piece, got);
    }
    return ParseRules(text, codePage);
}

} // namespace noc::recovery
