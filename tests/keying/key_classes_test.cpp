// SPDX-License-Identifier: MIT
// The rule of equal keys against the derivation itself: two passwords have
// one form exactly when PasswordToKey gives them one key.
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nocturo/keying.h"
#include "password_key_support.h"

namespace noc {
namespace {

std::string Hex(const std::string &text) {
    return test::ToHex(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
}

std::string Form(const std::string &password) {
    char form[kPasswordCopy];
    const std::size_t length =
        KeyEquivalentForm(password.data(), password.size(), form, sizeof form);
    return std::string(form, length);
}

// Groups the passwords by form and by key and asks that the two groupings
// be the same: equal forms share a key, and equal keys share a form.
void ExpectFormsPartitionLikeKeys(const std::vector<std::string> &passwords) {
    std::map<std::string, std::string> keyOfForm;
    std::map<std::string, std::string> formOfKey;
    for (const std::string &password : passwords) {
        const std::string form = Form(password);
        const std::string key = Derive(password);
        const auto [byForm, newForm] = keyOfForm.emplace(form, key);
        EXPECT_EQ(byForm->second, key) << "one form, two keys: " << Hex(password);
        const auto [byKey, newKey] = formOfKey.emplace(key, form);
        EXPECT_EQ(byKey->second, form) << "one key, two forms: " << Hex(password);
        // The form is a password of the class: it keys like the original.
        EXPECT_EQ(Derive(form), key) << Hex(password);
    }
}

TEST(KeyClasses, TrailingSpacesAtEveryBlockBoundary) {
    // Spaces after a last character that is none: the lengths that count
    // are 8 (the first key's fill), 16 (one MAC block) and every eighth
    // after, up to the longest password.
    std::vector<std::string> passwords;
    for (std::size_t base = 0; base <= 40; ++base) {
        std::string word;
        for (std::size_t i = 0; i < base; ++i)
            word.push_back(static_cast<char>('a' + i % 26));
        for (std::size_t spaces = 0; spaces <= 20 && base + spaces < kPasswordBytes; ++spaces)
            passwords.push_back(word + std::string(spaces, ' '));
    }
    for (std::size_t spaces = 0; 118 + spaces < kPasswordBytes; ++spaces)
        passwords.push_back(std::string(118, 'x') + std::string(spaces, ' '));
    ExpectFormsPartitionLikeKeys(passwords);
}

TEST(KeyClasses, TopBitsCountOnlyFromTheNinthCharacter) {
    const std::string sixteen = "p@ssW0rd-16chars";
    std::vector<std::string> passwords{sixteen};
    for (std::size_t at = 0; at < sixteen.size(); ++at) {
        std::string flipped = sixteen;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x80);
        passwords.push_back(flipped);
    }
    // A no-break space (0xA0) among the first eight is a space to the key,
    // 0x80 is a class of its own (its low bits are those of the end).
    passwords.push_back("ab\xA0");
    passwords.push_back("ab ");
    passwords.push_back("ab");
    passwords.push_back("\x80"
                        "b");
    passwords.push_back("\x81"
                        "b");
    passwords.push_back("abcdefgh\xA0");
    ExpectFormsPartitionLikeKeys(passwords);
    EXPECT_EQ(Form("ab\xA0"), "ab");
    EXPECT_EQ(Form("\x80"
                   "b"),
              "\x80"
              "b");
}

TEST(KeyClasses, RandomPasswordsOverASmallAlphabet) {
    // Few letters make many collisions: spaces, no-break spaces, a letter
    // and its top-bit twin, at every length a block boundary can matter.
    const char alphabet[] = {' ', static_cast<char>(0xA0), 'a', static_cast<char>(0xE1), 'b'};
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> lengths(0, 34);
    std::uniform_int_distribution<std::size_t> letters(0, sizeof alphabet - 1);
    std::vector<std::string> passwords;
    for (int i = 0; i < 4000; ++i) {
        std::string password(lengths(random), ' ');
        for (char &c : password)
            c = alphabet[letters(random)];
        passwords.push_back(password);
    }
    ExpectFormsPartitionLikeKeys(passwords);
}

TEST(KeyClasses, AShortCapacityCutsTheForm) {
    char form[4];
    EXPECT_EQ(KeyEquivalentForm("abcdef", 6, form, sizeof form), 3u);
    EXPECT_STREQ(form, "abc");
    EXPECT_EQ(KeyEquivalentForm("abcdef", 6, form, 0), 0u);
}

} // namespace
} // namespace noc
