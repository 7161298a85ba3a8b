// SPDX-License-Identifier: MIT
// What every source needs of text: UTF-8 read into characters, characters
// made into the code page's bytes as the password dialog makes them, and a
// set that tells a key already tried from a new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace noc::recovery {

// UTF-8 into Unicode scalar values. False when text is no UTF-8.
[[nodiscard]] bool DecodeUtf8(std::string_view text, std::u32string *out);

enum class FormResult {
    Ok,
    Missing, // a character has no form in the code page
    TooLong, // more than the dialog reads, or than a password holds
};

// A character without a form: refused, or made '?' as the dialog makes it.
enum class Missing { Refuse, QuestionMark };

// The dialog's conversion (plat::WideToCodePage) one character at a time,
// each form kept once asked: the same few hundred characters come back a
// billion times in a word list, and the machine's converter is slow. The
// dialog converts each character on its own, so the forms put side by side
// are its own form of the text.
class CodePageForm {
  public:
    explicit CodePageForm(unsigned codePage);
    ~CodePageForm();
    CodePageForm(const CodePageForm &) = delete;
    CodePageForm &operator=(const CodePageForm &) = delete;

    [[nodiscard]] unsigned CodePage() const { return codePage_; }
    // False when the code page cannot be converted here at all.
    [[nodiscard]] bool Supported() const { return supported_; }
    // The bytes of c into bytes (room for 2); 0 when it has no form.
    int Encode(char32_t c, char *bytes);
    // text as the dialog keeps it: at most kPasswordUnits UTF-16 units and
    // kPasswordBytes - 1 bytes, else TooLong. out has kPasswordCopy bytes
    // and is terminated; *length gets the bytes.
    FormResult Convert(std::u32string_view text, Missing missing, char *out, std::size_t *length);

  private:
    unsigned codePage_;
    bool supported_;
    // Per BMP character: 0 not asked yet, else kAsked | length << 16 | bytes.
    std::vector<std::uint32_t> known_;
};

// The key classes met so far, by their KeyEquivalentForm, exactly: the
// forms themselves are kept, their hashes only find them. Flat memory that
// grows with what it holds and is wiped whenever it lets go of anything.
class KeySet {
  public:
    KeySet() = default;
    KeySet(const KeySet &) = delete;
    KeySet &operator=(const KeySet &) = delete;
    ~KeySet();

    // True when password's class was not in the set; it is now.
    bool Insert(const char *password, std::size_t length);
    // Empties the set at the cost of what it holds, not of its capacity.
    void Clear();
    [[nodiscard]] std::size_t Size() const { return starts_.size(); }

  private:
    [[nodiscard]] std::string_view Form(std::size_t index) const;
    void Grow();

    std::vector<char> forms_;           // every form, one after another
    std::vector<std::uint32_t> starts_; // where each begins
    std::vector<std::uint64_t> slots_;  // hash << 32 | index + 1; 0 free
    std::vector<std::uint32_t> taken_;  // slots in use, for Clear
};

// The derivation's rule of equal keys (KeyEquivalentForm) as the sources
// use it to skip a key before they make it.
// What the key makes of c at position: characters with one answer there
// give one key, other things equal.
[[nodiscard]] char KeyedAs(char c, std::size_t position);
// Whether a password of length ending in a space keys like the same
// password without that space.
[[nodiscard]] bool TrailingSpaceDrops(std::size_t length);

// Wipes what a vector holds, then empties it.
template <class T> void WipeVector(std::vector<T> &v);
// Appends to a vector of secrets; a growth copies, then wipes what it left.
template <class T> void AppendWiped(std::vector<T> &to, const T *items, std::size_t count);

} // namespace noc::recovery

#include "nocturo/wipe.h"

template <class T> void noc::recovery::WipeVector(std::vector<T> &v) {
    if (!v.empty())
        SecureWipe(v.data(), v.size() * sizeof(T));
    v.clear();
}

template <class T>
void noc::recovery::AppendWiped(std::vector<T> &to, const T *items, std::size_t count) {
    if (to.size() + count > to.capacity()) {
        std::vector<T> larger;
        const std::size_t doubled = to.capacity() * 2;
        larger.reserve(doubled > to.size() + count + 256 ? doubled : to.size() + count + 256);
        larger.assign(to.begin(), to.end());
        WipeVector(to);
        to.swap(larger);
    }
    to.insert(to.end(), items, items + count);
}
