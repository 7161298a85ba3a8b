// SPDX-License-Identifier: MIT
// The FIPS 46-3 tables the fast DES paths are derived from. IP and IP^-1 are
// listed here because only these paths need them as tables; the S-boxes and P
// come from the engine. E is not listed: S-box s reads R bits 4s-4 .. 4s+1
// (one-based, wrapping 0 to 32 and 33 to 1), which is all E says.
//
// Positions are one-based, as printed in the standard.
#pragma once

#include <cstdint>

#include "des_internal.h"

namespace noc::fastdes {

// The S-boxes, P, PC-1 and the shifts are the engine's own copies, declared
// once.
using des::kP;
using des::kPc1;
using des::kSBoxes;
using des::kShifts;
using des::SBoxLookup;

inline constexpr std::uint8_t kIp[64] = {
    58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
    14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
    27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};

inline constexpr std::uint8_t kFp[64] = {
    40, 8,  48, 16, 56, 24, 64, 32, 39, 7,  47, 15, 55, 23, 63, 31, 38, 6,  46, 14, 54, 22,
    62, 30, 37, 5,  45, 13, 53, 21, 61, 29, 36, 4,  44, 12, 52, 20, 60, 28, 35, 3,  43, 11,
    51, 19, 59, 27, 34, 2,  42, 10, 50, 18, 58, 26, 33, 1,  41, 9,  49, 17, 57, 25};

// PC-2 of FIPS 46-3: subkey bit i + 1 is bit kPc2[i] of C and D (one-based,
// C first). The engine writes these positions into PackSubkey; the key
// search, which schedules keys as a choice of planes, needs them as data.
inline constexpr std::uint8_t kPc2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// R bit (one-based) that feeds input k (0..5) of S-box s (0..7) through E.
constexpr int ExpansionSource(int s, int k) {
    return (4 * s + k + 31) % 32 + 1;
}

} // namespace noc::fastdes
