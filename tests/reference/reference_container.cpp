// SPDX-License-Identifier: MIT
#include "nocturo/reference_container.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <openssl/des.h>
#include <sstream>

namespace reference {
namespace {

// Builds the expected container bytes for tests. KeyOf finds a password's row in a tab-separated
// vectors table and decodes the key beside it; Container then writes the length, the path and a
// body encrypted under that key. FromHex takes two digits per byte and ignores an odd last digit.
std::vector<std::uint8_t> FromHex(const std::string &hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace

std::vector<std::uint8_t> KeyOf(const std::string &passwordHex) {
    std::ifstream rows(std::string(NOCTURO_VECTORS_DIR) + "/password-keys.tsv");
    std::string line;
    while (std::getline(rows, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string password, key;
        std::getline(fields, password, '\t');
        std::getline(fields, key, '\t');
        if (password == passwordHex)
            return FromHex(key);
    }
    // Marks the test failed without stopping it; the eight bytes returned keep Container's fixed
    // copy of eight in range.
    ADD_FAILURE() << "no key for password " << passwordHex;
    return std::vector<std::uint8_t>(8, 0);
}

std::string Container(const std::u16string &stored, const std::vector<std::uint8_t> &key,
                      const std::string &data) {
    std::string container;
    const auto length = static_cast<std::uint32_t>(stored.size());
    // Low byte first, counting UTF-16 units, not bytes: 300 units (0x12C) give 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        container += static_cast<char>((length >> (8 * i)) & 0xFF);
    for (const char16_t c : stored) {
        container += static_cast<char>(c & 0xFF);
        container += static_cast<char>(c >> 8);
    }
    DES_cblock desKey;
    std::copy_n(key.begin(), 8, desKey);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&desKey, &schedule); // weak keys too: the handheld restores them
    DES_cblock iv = {0};
    // The call advances both the register and this offset, so each container starts with fresh
    // ones.
    int num = 0;
    std::string body(data.size(), '\0');
    DES_cfb64_encrypt(reinterpret_cast<const unsigned char *>(data.data()),
                      reinterpret_cast<unsigned char *>(body.data()),
                      static_cast<long>(data.size()), &schedule, &iv, &num, DES_ENCRYPT);
    return container + body;
}

} // namespace reference
