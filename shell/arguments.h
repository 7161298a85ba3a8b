// The path a command line's argument names.
#pragma once

namespace noc {

// Copies the argument text into path (256 characters), without one pair of
// double quotes that encloses all of it: a start that quotes a path with
// blanks must still name that file. False, with path empty, when the path
// is longer than 255 characters; cutting it would name another file.
[[nodiscard]] bool PathFromArgument(const char16_t *argument, char16_t (&path)[256]);

} // namespace noc
