// SPDX-License-Identifier: MIT
// What the machine offers besides the tables, the same on every system: its
// own tables for a program to install, memory for secrets, text as the
// system holds it, writing to a descriptor, the viewer of a file's type,
// threads that take no interrupts, and the window's one setting. The backend
// of this build's system, posix or win32, implements each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "nocturo/codepage.h"
#include "nocturo/services.h"

namespace plat {

// ------------------------------------------------------------- tables --

// The machine's file system, its conversions for every code page but the
// built-in 1252, and its file types: what a program installs at start.
Services MachineServices();

// The machine's file types over the shared MIME-info folders given (the
// most important first) instead of its own database, for tests.
std::unique_ptr<FileTypes> FileTypesFrom(std::vector<std::filesystem::path> mimeDirs);

// ------------------------------------------------------------- secrets --

// For a program's start, before any secret exists: no core dump of the
// process where the system allows that, and the engine's heap, which holds
// every key table and every buffer of plaintext, becomes SecretAllocate's.
void GuardSecrets();
// Memory for a secret: its own pages, zero-filled, left out of dumps and
// locked out of swap where the system allows. Null when none can be had.
// SecretRelease wipes it first.
[[nodiscard]] void *SecretAllocate(std::size_t size);
void SecretRelease(void *block);
// Whether the system refused to lock some of that memory, which may then
// have reached swap (the memory-lock limit, ulimit -l; on Windows the
// working set's).
[[nodiscard]] bool SecretsLockRefused();

// ------------------------------------------------------------- text --

// UTF-8 to UTF-16. On POSIX any bytes go: a name on disk is bytes, and those
// that are no UTF-8 keep their escapes (U+DC80..U+DCFF, see posix.h); on
// Windows, whose names are UTF-16 already, only UTF-8 does.
[[nodiscard]] bool FromUtf8(std::string_view text, std::u16string *out);
// Whether text is valid UTF-8 throughout, needing no escape.
[[nodiscard]] bool IsUtf8(std::string_view text);
// UTF-16 to UTF-8 for display, a lone surrogate as U+FFFD.
std::string Utf8(std::u16string_view text);

// What the C library calls errno value error ("No such file or directory"),
// copied into buffer (capacity characters, terminator included) as Files'
// Reason gives a reason: the length copied, 0 for error 0.
std::size_t ErrorText(int error, char16_t *buffer, std::size_t capacity);

// ------------------------------------------------------------- process --

// Writes all size bytes to descriptor fd, restarting after signals; to the
// Windows console as the text it is. False when a write fails, or takes
// nothing (errno is then ENOSPC); *written, when given, says how much went
// out either way.
[[nodiscard]] bool WriteAll(int fd, const void *data, std::size_t size,
                            std::size_t *written = nullptr);

// The desktop's default program for a file's type, started on file. On
// POSIX only xdg-open's exit tells whether that worked, and it may take as
// long as the program it runs; StartViewer gives a handle to ask
// ViewerEnded about (with wait, once it has ended), -1 when nothing could
// be started; *succeeded then says whether it worked. OpenWithViewer does
// both, waiting.
[[nodiscard]] int StartViewer(const char16_t *file);
[[nodiscard]] bool ViewerEnded(int viewer, bool wait, bool *succeeded);
[[nodiscard]] bool OpenWithViewer(const char16_t *file);

// A thread that takes no interrupt: they go to the main thread, which may be
// waiting at the terminal for an answer. Throws as std::thread does.
[[nodiscard]] std::thread StartQuietThread(std::function<void()> work);

// The ANSI code page the user's handheld typed its passwords in, as the user
// has set it for the window (codepage.h), with the settings file it is kept
// in.
[[nodiscard]] CodePageSettingResult PasswordCodePageSetting();
// Keeps codePage in that file for the next start; false when it cannot be.
[[nodiscard]] bool SavePasswordCodePage(unsigned codePage);

// This user's folder for what a program keeps between its runs and may lose
// without harm, with "nocturo" under it: $XDG_STATE_HOME or ~/.local/state,
// %LOCALAPPDATA% on Windows, which no roaming profile copies around. Not
// made here; empty when the system names none.
[[nodiscard]] std::u16string StateFolder();

} // namespace plat
