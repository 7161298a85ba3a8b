// SPDX-License-Identifier: MIT
// Containers as the handheld wrote them, built without any of the program's
// code: PathLength and the stored path as UTF-16LE by hand, the body by
// OpenSSL's DES in 64-bit CFB from a zero register, the key from the
// reference vectors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reference {

// The final DES key of a password, given as password-keys.tsv lists it: its
// 8-bit form in hex ("70617373776F7264" for "password").
std::vector<std::uint8_t> KeyOf(const std::string &passwordHex);

// A container holding data under the stored path, encrypted with key.
std::string Container(const std::u16string &stored, const std::vector<std::uint8_t> &key,
                      const std::string &data);

} // namespace reference
