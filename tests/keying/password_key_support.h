// SPDX-License-Identifier: MIT
// What the password-to-key tests share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "nocturo/keying.h"
#include "test_support.h"

namespace noc {

inline std::string Derive(const std::string &password) {
    std::uint8_t key[8];
    EXPECT_TRUE(PasswordToKey(key, password.c_str(), 32));
    return test::ToHex(key, 8);
}

inline bool AllZero(const std::uint8_t *p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != 0) {
            return false;
        }
    }
    return true;
}

} // namespace noc
