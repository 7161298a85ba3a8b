// SPDX-License-Identifier: MIT
// What the password prompt says, the window's in its dialog and boxes and
// the terminal's on its lines: the captions of its two entries, and the
// texts that end a run before the file job starts.
#pragma once

#include <string>

namespace noc {

// The first entry, and the second that confirms it when encrypting
// (strings 2 and 3 of the window's resources).
inline constexpr char16_t kFirstPromptCaption[] = u"Checking password";
inline constexpr char16_t kSecondPromptCaption[] = u"Verifying password";

// No password was given: the entry was cancelled or left empty.
inline constexpr char16_t kPromptAborted[] = u"Operation aborted.";
// The confirmation differs from the entry, or could not be had.
inline constexpr char16_t kPasswordsDiffer[] = u"Passwords do not match. Operation aborted.";

// A character the code page lacks becomes '?', as every other such one
// does, so passwords that differ only there share a key: no new container is
// made under one. The handheld's own conversion may have made old containers
// that way, so a restore takes such a password, and says so.
[[nodiscard]] constexpr bool TakesIncompletePassword(bool encrypting) {
    return !encrypting;
}
// What the restore says: one sentence, without its full stop.
[[nodiscard]] std::u16string IncompletePasswordWarning(unsigned codePage);

} // namespace noc
