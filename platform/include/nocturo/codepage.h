// The password's 8-bit form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// Converts a zero-terminated UTF-16 text to Windows-1252, the code page of
// the program's language on the device, writing at most limit bytes
// including the terminator (the output is always terminated when limit > 0).
// A character the code page cannot represent becomes '?'; a surrogate pair
// is one character. Returns the bytes written, terminator included.
int WideToWindows1252(const char16_t *text, char *output, int limit);

// The inverse, for display: every byte maps to one UTF-16 unit.
char16_t Windows1252ToWide(unsigned char byte);

} // namespace plat
