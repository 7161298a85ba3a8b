// SPDX-License-Identifier: MIT
// The password's 8-bit form: the typed text in the device's ANSI code page.
//
// A handheld converted the dialog's text with its own code page: 1252 on a
// Western device, 1250 to 1258, 874, or the double-byte 932, 936, 949 and 950
// elsewhere. The conversion here is the one without "best fit": a character
// the code page has no form of its own for is not replaced by a look-alike
// but by '?', and the caller is told, since two passwords that collapse into
// the same '?'s derive the same key.
//
// 1252 is built in. Every other code page is converted by the machine's own
// tables through a CodePages table that a backend installs, the way the
// program's other services are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>

namespace plat {

inline constexpr unsigned kDefaultCodePage = 1252;

// The code pages a password may be given in, in ascending order.
inline constexpr unsigned kCodePages[] = {874,  932,  936,  949,  950,  1250, 1251,
                                          1252, 1253, 1254, 1255, 1256, 1257, 1258};

[[nodiscard]] bool IsKnownCodePage(unsigned codePage);
// value in decimal digits, for the numbers a message names.
[[nodiscard]] std::u16string DecimalText(std::uint32_t value);
// 2 for the double-byte code pages, 1 for the others.
[[nodiscard]] int MaxCharBytes(unsigned codePage);

// The window's code page for passwords as the user sets it: the variable
// NOCTURO_CODEPAGE for one run, else the last line "codepage = N" of the
// settings file, else 1252. Where the settings file is, each backend knows.
inline constexpr char kCodePageVariable[] = "NOCTURO_CODEPAGE";

// What the setting says, and where that was read.
struct CodePageSettingResult {
    unsigned codePage = kDefaultCodePage; // 0: what is set names no code page
    std::string written;                  // what is set, trimmed, when it names none
    bool fromVariable = false;            // the variable said it, not the file
    std::u16string file;                  // the settings file; empty when there is no place
};

// variable: the variable's value (null: unset); settings: the file's lines
// (null: there is none).
[[nodiscard]] CodePageSettingResult CodePageSettingFrom(const char *variable,
                                                        std::istream *settings);
// The settings' lines (null: none yet) with the code page set: the last
// "codepage" line replaced, else one added; every other line kept as it is.
[[nodiscard]] std::string SettingsWithCodePage(std::istream *settings, unsigned codePage);
// Reads the setting from the file (which need not exist) under the variable.
[[nodiscard]] CodePageSettingResult CodePageSettingIn(const char *variable,
                                                      const std::filesystem::path &file);
// Sets the code page in the file, its folder made if need be. The file is
// replaced whole, never left half written. False when it cannot be.
[[nodiscard]] bool WriteCodePageSetting(const std::filesystem::path &file, unsigned codePage);

// The machine's converter for the code pages that are not built in.
class CodePages {
  public:
    virtual ~CodePages() = default;
    // The form of the Unicode scalar value c in codePage, into bytes (room
    // for MaxCharBytes(codePage)). Returns its length; 0 when the code page
    // has no form that converts back to c in at most MaxCharBytes bytes;
    // -1 when codePage cannot be converted here at all.
    virtual int Encode(unsigned codePage, char32_t c, char *bytes) = 0;
};

// The table in force until the machine's is installed (nocturo/services.h):
// it converts no page, so only the built-in 1252 converts at all.
CodePages &NoCodePages();

struct Converted {
    std::size_t written = 0; // bytes, terminator included
    bool complete = true;    // false: some character became '?'
    bool supported = true;   // false: the code page cannot be converted here
};

// Converts a zero-terminated UTF-16 text into codePage, writing at most
// capacity bytes including the terminator (always terminated when capacity
// is not zero).
// A surrogate pair is one character; a lone surrogate, and any character the
// code page has no form of, becomes '?'. A character whose bytes do not fit
// whole ends the text there: a double-byte character is never cut in half.
// When the code page is unknown or cannot be converted here, output is the
// empty text and supported is false.
Converted WideToCodePage(unsigned codePage, const char16_t *text, char *output,
                         std::size_t capacity);

// The same into Windows-1252; returns the bytes written, terminator included.
std::size_t WideToWindows1252(const char16_t *text, char *output, std::size_t capacity);

// The inverse of the 1252 table, for display: every byte maps to one UTF-16
// unit.
char16_t Windows1252ToWide(unsigned char byte);

} // namespace plat
