// SPDX-License-Identifier: MIT
// OpenSSL's DES as an independent reference for the differential tests.
#pragma once

#include <cstdint>
#include <vector>

namespace noc::test {

// One DES encryption of block under key.
void OpensslEncryptBlock(std::uint8_t out[8], const std::uint8_t in[8], const std::uint8_t key[8]);

// One DES decryption, to construct inputs with a chosen encryption.
void OpensslDecryptBlock(std::uint8_t out[8], const std::uint8_t in[8], const std::uint8_t key[8]);

// DES CFB-64 over data in one call, from the register iv; decrypts when
// encrypt is false.
std::vector<std::uint8_t> OpensslCfb64(const std::vector<std::uint8_t> &data,
                                       const std::uint8_t key[8], const std::uint8_t iv[8],
                                       bool encrypt);

} // namespace noc::test
