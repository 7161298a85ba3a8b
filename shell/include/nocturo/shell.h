// SPDX-License-Identifier: MIT
// The device shell: start-up, the main window and its commands, the password
// prompt, and the program's resources.
//
// Everything here talks to the machine through the tables in force only; a
// program's start-up code installs its tables, gives the password's code
// page, and calls WinMain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "nocturo/codepage.h"
#include "nocturo/resources.h"
#include "nocturo/services.h"
#include "nocturo/ui.h"

namespace noc {

// ---------------------------------------------------------------- resources --

// The program's resources (language 1036). Its address is the program's
// instance handle: WinMain(&ProgramModule, ...).
extern const plat::Module ProgramModule;

inline constexpr unsigned kStringClassName = 1;    // "Nocturo 1.0"
inline constexpr unsigned kStringFirstPrompt = 2;  // kFirstPromptCaption
inline constexpr unsigned kStringSecondPrompt = 3; // kSecondPromptCaption
inline constexpr unsigned kIconKey = 104;
inline constexpr unsigned kBitmapPadlocks = 106;
inline constexpr unsigned kDialogPassword = 107;
inline constexpr unsigned kBitmapGear = 108;
inline constexpr unsigned kDialogSettings = 109;

// Controls of dialog 107.
inline constexpr int kControlPasswordEdit = 1002;
inline constexpr int kControlValidate = 1003;
inline constexpr int kControlCancel = 1004;
inline constexpr int kControlPromptGroup = 1005;

// Controls of the settings dialog.
inline constexpr int kControlCodePageLabel = 1101;
inline constexpr int kControlCodePageList = 1102;
inline constexpr int kControlSettingsOk = 1103;
inline constexpr int kControlSettingsCancel = 1104;

// The command bar's control id.
inline constexpr int kControlCommandBar = 1000;

// ---------------------------------------------------------------- commands --

// The two buttons' commands, under the names the original program gave them.
inline constexpr int CMD_ENCRYPT = 101;
inline constexpr int CMD_DECRYPT = 102;
// The bar's third button: the settings dialog.
inline constexpr int kCommandSettings = 103;

// ---------------------------------------------------------------- shared state --

// The shell's text buffers hold this many characters, terminator included;
// paths are held in kNameCapacity, the file job's.
inline constexpr std::size_t kTextCapacity = 256;

// The caption of the next prompt, then the typed password (wide). Process-wide
// so that the dialog procedure and the prompt sequence can share it.
extern char16_t (&DialogText)[kTextCapacity];

// The 8-bit password the last prompt produced; empty means none was given.
extern char (&PasswordBuffer)[kTextCapacity];

// The main window's class name (string 1); a second start finds the running
// instance by it.
extern char16_t WindowClassName[kTextCapacity];

// The ANSI code page the user's handheld typed its passwords in, as the user
// has set it (TakeCodePageSetting, the settings dialog); 1252 unless set.
extern unsigned PasswordCodePage;

// ---------------------------------------------------------------- procedures --

// The program's entry: the instance, the previous instance (always null
// here), the command line's argument text, the show state. Returns the exit
// code.
int WinMain(plat::Instance instance, plat::Instance previous, const char16_t *arguments, int show);

// The main window's procedure.
std::intptr_t MainWndProc(plat::Window window, std::uint32_t message, std::uintptr_t wparam,
                          std::intptr_t lparam);

// Asks for the password (once to decrypt, twice to encrypt) and runs the
// file job on path; owner owns every box. Every copy of the password is zero
// when it returns.
void AskPasswordAndRun(plat::Window owner, std::int32_t direction, const char16_t *path);

// Takes the setting read at start, before WinMain: a value that names no
// code page leaves 1252 in force, and the window says so once it is up.
void TakeCodePageSetting(const plat::CodePageSettingResult &setting);

// The procedure of the settings dialog.
std::intptr_t SettingsDlgProc(plat::Window dialog, std::uint32_t message, std::uintptr_t wparam,
                              std::intptr_t lparam);

// Asks one password for every file of paths (the prompt names the file, or
// how many) and runs the file job on each with it: all encrypted when
// direction is 0, all restored otherwise. Several files share one closing
// question, asked once every job is over, and one box about those that
// failed. One file runs exactly as AskPasswordAndRun. Every copy of the
// password is zero when it returns.
void AskPasswordAndRunAll(plat::Window owner, std::int32_t direction,
                          std::span<const std::u16string> paths);

// The files of a drop or a start, each run by its name: a container is
// restored, anything else encrypted.
void RunByName(plat::Window owner, std::span<const std::u16string> paths);

// The procedure of dialog 107.
std::intptr_t PasswordDlgProc(plat::Window dialog, std::uint32_t message, std::uintptr_t wparam,
                              std::intptr_t lparam);

// The argument text of a whole command line: what follows the first token
// (the program's name, which ends at the first space, tab or carriage return
// outside double quotes) and the blanks after it. Points into commandLine.
const char16_t *ArgumentText(const char16_t *commandLine);

// ---------------------------------------------------------------- test seam --

// Called by AskPasswordAndRun after its final wipe, with its two copies of
// the password (kPasswordCopy bytes each, nocturo/keying.h) and the typed
// text a restore keeps (kPasswordUnits + 1 wide characters), so a test can
// see that they are zero.
// Null in the program.
using PromptCopiesObserver = void (*)(const char *entry, const char *confirmation,
                                      const char16_t *typed);
extern PromptCopiesObserver ObservePromptCopies;

} // namespace noc
