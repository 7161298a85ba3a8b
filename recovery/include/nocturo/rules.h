// SPDX-License-Identifier: MIT
// Rules in hashcat's syntax, one rule a line, so that the rule files its
// users have (best64.rule, rockyou-30000.rule, dive.rule and the like) work
// here as they do there. Lines that are empty or begin with '#' are not
// rules; spaces between functions are nothing.
//
// The functions, N a position or count (0-9, A-Z for 10 to 35), X and Y
// characters (a UTF-8 character whose code page form is one byte, or \xNN
// for the byte NN itself):
//   : l u c C t TN r d pN f { } $X ^X [ ] DN xNM ONM iNX oNX 'N sXY @X zN
//   ZN q k K *NM LN RN +N -N .N ,N yN YN E eX 3NX, memory M 4 6 XNMI, and
//   the rejections <N >N _N !X /X (X )X =NX %NX Q.
// A function whose position lies outside the word leaves the word as it is,
// as hashcat's do (xNM and ONM take a range only when all of it is there),
// and so does one that would make it longer than 255 bytes;
// the memory holds the word the rule began with until M; <N rejects a word
// longer than N and >N one shorter than N, as hashcat documents them. Case
// is ASCII's, as in hashcat, whatever the code page. An output that is no
// password (empty, holding a zero byte, longer than kPasswordBytes - 1) is
// rejected too.
//
// A line with a function that is not one of these is refused, with its
// number and the function, before anything is tried.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nocturo/keying.h"
#include "nocturo/text_input.h"

namespace noc::recovery {

// One function of a rule with its arguments, as parsed.
struct RuleFunction {
    char name = ':';
    std::uint8_t n = 0; // first position or count
    std::uint8_t m = 0; // second
    std::uint8_t i = 0; // third (X's insertion point)
    char x = 0;         // first character
    char y = 0;         // second
};

class RuleSet {
  public:
    explicit RuleSet(std::vector<std::vector<RuleFunction>> rules) : rules_(std::move(rules)) {}

    [[nodiscard]] std::size_t Count() const { return rules_.size(); }
    // Rule index applied to word (length bytes), into out (kPasswordCopy
    // bytes, terminated). False when the rule rejects the word or its
    // output is no password; out is then empty.
    [[nodiscard]] bool Apply(std::size_t index, const char *word, std::size_t length, char *out,
                             std::size_t *outLength) const;

  private:
    std::vector<std::vector<RuleFunction>> rules_;
};

enum class RuleError {
    None,
    Unsupported,   // a function that is none of the above
    Incomplete,    // the line ends before a function's arguments do
    BadPosition,   // a position or count that is not 0-9 or A-Z
    NoForm,        // a character the code page has no form of
    WideCharacter, // a character of two bytes in the code page
    NotUtf8,       // the line is no UTF-8
    NoRules,       // the file holds no rule at all
    ReadFailed,    // the file could not be read; reason says why
    TooLarge,      // more text than a rule file has any need of
};

struct RuleSetResult {
    RuleError error = RuleError::None;
    std::size_t line = 0;   // 1 for the first line of the file
    std::size_t column = 0; // the byte of that line where the function begins
    std::string function;   // the function as written, UTF-8
    std::u16string reason;  // for ReadFailed, the system's words
    std::shared_ptr<const RuleSet> rules;
};

// A rule file's text, UTF-8.
[[nodiscard]] RuleSetResult ParseRules(std::string_view text, unsigned codePage);
// The same, read whole from input (at most 64 MiB).
[[nodiscard]] RuleSetResult ReadRules(TextInput &input, unsigned codePage);

} // namespace noc::recovery
