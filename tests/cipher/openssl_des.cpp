// SPDX-License-Identifier: MIT
// OpenSSL 3 marks its low-level DES calls deprecated (DES lives on in the
// legacy provider). They are exactly the reference wanted here, so the
// warning is silenced for this file alone.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "openssl_des.h"

#include <cstring>

#include <openssl/des.h>

namespace noc::test {

namespace {

void Schedule(DES_key_schedule *ks, const std::uint8_t key[8]) {
    DES_cblock k;
    std::memcpy(k, key, 8);
    DES_set_key_unchecked(&k, ks); // parity and weak keys are the caller's business
}

void Ecb(std::uint8_t out[8], const std::uint8_t in[8], const std::uint8_t key[8], int enc) {
    DES_key_schedule ks;
    Schedule(&ks, key);
    DES_cblock i;
    DES_cblock o;
    std::memcpy(i, in, 8);
    DES_ecb_encrypt(&i, &o, &ks, enc);
    std::memcpy(out, o, 8);
}

} // namespace

void OpensslEncryptBlock(std::uint8_t out[8], const std::uint8_t in[8], const std::uint8_t key[8]) {
    Ecb(out, in, key, DES_ENCRYPT);
}

void OpensslDecryptBlock(std::uint8_t out[8], const std::uint8_t in[8], const std::uint8_t key[8]) {
    Ecb(out, in, key, DES_DECRYPT);
}

std::vector<std::uint8_t> OpensslCfb64(const std::vector<std::uint8_t> &data,
                                       const std::uint8_t key[8], const std::uint8_t iv[8],
                                       bool encrypt) {
    DES_key_schedule ks;
    Schedule(&ks, key);
    DES_cblock reg;
    std::memcpy(reg, iv, 8);
    int num = 0;
    std::vector<std::uint8_t> out(data.size());
    DES_cfb64_encrypt(data.data(), out.data(), static_cast<long>(data.size()), &ks, &reg, &num,
                      encrypt ? DES_ENCRYPT : DES_DECRYPT);
    return out;
}

} // namespace noc::test
