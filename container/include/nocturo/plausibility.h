// SPDX-License-Identifier: MIT
// Whether a password restores what the container's stored name says it holds.
//
// The format has no check value: a wrong password restores a file of the
// right length full of bytes that are uniformly random. Nearly every real
// file starts with a signature or is text, so the first bytes that a password
// restores are set against the type the stored name implies:
//
//   looks right  the bytes are of that type (or text, for a text type)
//   looks wrong  the bytes are random and of no type at all, and files of
//                that type can be recognised by their content
//   cannot tell  anything else: a name that implies no type, a type whose
//                files look random themselves (a container inside a
//                container), too few bytes, a machine that knows no types
//
// A sample too short for its histogram to say anything is judged only when
// chance would rarely give the verdict (JudgeShortText).
//
// Only the system's FileTypes table is asked about types; the rule is this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nocturo/files.h"
#include "nocturo/keying.h"

namespace noc {

enum class Verdict { LooksRight, LooksWrong, CannotTell };

// How much of the restored file is looked at.
inline constexpr std::uint32_t kSampleSize = 4096;
// Fewer bytes than this are too few for their histogram to tell random
// bytes from others; only a text type's are judged, byte by byte.
inline constexpr std::uint32_t kLeastSample = 64;

// The most a verdict on a short sample may owe to chance: the probability
// that a wrong password's random bytes pass the test that calls them right.
// One wrong password in 100,000 on a short file then passes for right. That
// is as rare as the long test's misses on text, and it reaches down to a
// line of text: 13 bytes.
inline constexpr double kChanceBound = 1e-5;

struct Plausibility {
    Verdict verdict = Verdict::CannotTell;
    // What the stored name says the file is, with its article ("a JPEG
    // image"); empty when it says nothing.
    std::u16string expected;
};

// The verdict on sample, the first size bytes a password restores of the
// file stored as storedName (a full path, with '/' or '\' between folders).
[[nodiscard]] Plausibility JudgeRestored(const std::uint8_t *sample, std::size_t size,
                                         const char16_t *storedName);

// What the owner says a file holds, where its name tells nothing (data.bin)
// or is not to be trusted: text, or a file that begins with these bytes.
struct ContentClaim {
    bool text = false;
    std::vector<std::uint8_t> magic; // empty with text
};

// The verdict on sample, the first size bytes a password restores, against
// the owner's claim. Text: it looks right when the machine's types call it
// text, wrong otherwise. Magic: it looks right when it begins with those
// bytes and is more than random bytes behind them (the machine's types
// recognise it, or its histogram is not a flat one's); wrong otherwise.
// Too few bytes (kLeastSample) cannot tell.
[[nodiscard]] Plausibility JudgeClaimed(const std::uint8_t *sample, std::size_t size,
                                        const ContentClaim &claim);

// The bytes are what a uniform random source gives: their histogram is
// within chance of a flat one.
[[nodiscard]] bool LooksRandom(const std::uint8_t *bytes, std::size_t size);

// The verdict on a short sample of a text type. Right when every byte is
// printable ASCII or white space: 100 of the 256 values, so n random bytes
// pass with (100/256)^n, which must be below kChanceBound. Wrong, at the
// same sizes, when a byte is one no text holds in any code page. Anything
// else (other code pages, UTF-8, 16-bit text) cannot be told so briefly.
[[nodiscard]] Verdict JudgeShortText(const std::uint8_t *sample, std::size_t size);

// "a JPEG image", "an HTML document", "an SVG image".
[[nodiscard]] std::u16string WithArticle(const std::u16string &description);

// The last component of a stored path.
[[nodiscard]] const char16_t *StoredFileName(const char16_t *storedPath);

// Reads up to kSampleSize bytes of a container's body from input, which
// stands at the body, and restores them into sample (kSampleSize bytes) under
// table, going on from state (which it advances). Returns the count; *failed
// tells a failed read from the end of the file.
[[nodiscard]] std::uint32_t RestoreSample(plat::File *input, const SubkeyTable *table,
                                          CfbState &state, std::uint8_t *sample, bool *failed);

enum class VerifyResult { Judged, InputUnopened, InputUnread, NotAContainer, NoMemory };

// Opens the container at path, derives the key from password (which is
// overwritten, as the job overwrites it), restores the first kSampleSize
// bytes of the body in memory and judges them. Writes nothing anywhere.
// storedName (kNameCapacity characters) receives the stored path; reason
// (kReasonCapacity characters, nocturo/filejob.h) the system's words when
// opening or reading failed, as CheckContainer gives them, else empty.
[[nodiscard]] VerifyResult VerifyContainer(const char16_t *path, char *password,
                                           char16_t *storedName, Plausibility *plausibility,
                                           char16_t *reason);

} // namespace noc
