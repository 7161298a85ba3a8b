// SPDX-License-Identifier: MIT
// Candidates from a mask, in hashcat's syntax, so that its users' masks
// and mask files mean here what they mean there: one charset per position,
// ?l ?u ?d ?s ?a ?b ?h ?H built in, ?1 to ?4 the custom charsets, ?? a
// question mark, anything else itself.
//
// A mask's characters are those of the password's 8-bit form. Text in the
// mask or a custom charset is UTF-8 and stands for its form in the code
// page; a character of two bytes there (the double-byte pages) is two
// fixed positions of the mask, and a custom charset takes single bytes
// only. ?b is every byte but 0 as it is, whatever the code page makes of
// it, as hashcat's is.
//
// Number and candidate map one to one by mixed radix, the last position
// turning fastest, shorter lengths first under increment. Keys are tried
// once exactly: among the first eight positions, where the key drops each
// character's top bit, a charset keeps only the first of each pair such as
// 'a' and 0xE1; under increment, a last character that is a space is left
// out wherever the password without it is the shorter length's candidate.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "nocturo/candidates.h"

namespace noc::recovery {

struct MaskRequest {
    std::string mask = {};                  // UTF-8
    std::array<std::string, 4> custom = {}; // -1 to -4, UTF-8; empty: not given
    bool increment = false;       // every length from incrementMin, as hashcat's --increment
    std::size_t incrementMin = 1; // positions
    std::size_t incrementMax = 0; // 0: the mask's length
};

enum class MaskError {
    None,
    Empty,           // the mask has no position
    NotUtf8,         // a text is no UTF-8
    UnknownCharset,  // ? followed by something that names no charset
    UndefinedCustom, // ?1 to ?4 whose charset was not given
    CustomInCustom,  // a custom charset names one of ?1 to ?4
    NoForm,          // a character the code page has no form of
    WideInCharset,   // a character of two bytes in a custom charset
    TooLong,         // more positions than a password has characters
    BadIncrement,    // the lengths asked are not 1 <= min <= max <= the mask's
    TooMany,         // more candidates than 2^64 - 1
    CodePage,        // the code page cannot be converted here
};

struct MaskResult {
    MaskError error = MaskError::None;
    int text = 0;           // where: 0 the mask, 1 to 4 custom charset -1 to -4
    std::size_t offset = 0; // the byte of that text where the fault is
    std::unique_ptr<CandidateSource> source;
};

[[nodiscard]] MaskResult MakeMaskSource(const MaskRequest &request, unsigned codePage);

} // namespace noc::recovery
