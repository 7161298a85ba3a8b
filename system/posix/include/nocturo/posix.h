// SPDX-License-Identifier: MIT
// The POSIX machine under the program: its file system as the system's Files
// table, its C library's code-page tables, and its file-type databases.
//
// Paths are UTF-16 inside the program and UTF-8 on disk. Reads and writes go
// through a ring of kBuffersPerFile buffers of kBufferSize bytes per open
// file, so the job's small pieces do not each cost a system call, and a file
// larger than one buffer is read ahead or written behind by a helper thread
// while the caller works. A write that fails there is reported by the next
// write, flush or close.
//
// Sharing follows the device's rule "share read access only" with open file
// description locks on the whole file: an open for reading holds a shared
// lock, an open for writing an exclusive one. They hold between processes
// and between two opens in this process, whatever name or link reaches the
// file. Only Nocturo (and other programs that take such locks) is kept out;
// the locks are advisory.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <vector>

#include "nocturo/codepage.h"
#include "nocturo/files.h"
#include "nocturo/filetypes.h"
#include "nocturo/system.h"

namespace plat::posix {

inline constexpr std::size_t kBufferSize = 256 * 1024;
inline constexpr std::size_t kBuffersPerFile = 4;

// The one instance; it keeps no state of its own between calls besides the
// pool of ring buffers, which outlives every file.
Files &RealFiles();

namespace testing {
// Where RemoveIfUnchanged stands when it calls the hook: the name found to
// hold the identified file, or that name just moved aside. A test stands in
// for whoever changes the folder at that moment.
enum class RemovalStep { Checked, SetAside };
using RemovalHook = std::function<void(RemovalStep)>;
// Installs hook (empty: none) and returns the one it replaces.
RemovalHook SetRemovalHook(RemovalHook hook);
} // namespace testing

// Secret memory (system.h) is its own pages, left out of core dumps
// (MADV_DONTDUMP) and locked in memory (mlock) where the system allows;
// GuardSecrets writes no core dump of the process at all (PR_SET_DUMPABLE
// 0, RLIMIT_CORE 0). The same for memory that is already there (static
// storage): the whole pages that hold [begin, begin + size).
void KeepPagesSecret(void *begin, std::size_t size);

// Blocks the asynchronous signals of the calling thread while it lives (the
// faults of the thread itself still arrive); threads it starts meanwhile keep
// them blocked. Signals are the business of the thread whose handlers expect
// to cut its waits short, never of the helpers and workers beside it.
class SignalsBlocked {
  public:
    SignalsBlocked() {
        sigset_t all;
        ::sigfillset(&all);
        for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
            ::sigdelset(&all, fault);
        ::pthread_sigmask(SIG_BLOCK, &all, &previous_);
    }
    ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsBlocked(const SignalsBlocked &) = delete;
    SignalsBlocked &operator=(const SignalsBlocked &) = delete;

  private:
    sigset_t previous_;
};

// The machine's conversions for every code page but the built-in 1252.
CodePages &SystemCodePages();

// The window's code page for passwords (PasswordCodePageSetting) is kept in
// nocturo/settings in the user's config folder ($XDG_CONFIG_HOME,
// ~/.config): that file, empty when neither says where; and the setting
// from a variable's value (null: unset) and a settings file.
std::string SettingsFile();
CodePageSettingResult CodePageSettingFrom(const char *variable, const std::string &settingsFile);

// File types by libmagic and the shared MIME-info database of the user's
// XDG data folders. Loaded on first use.
FileTypes &SystemFileTypes();

// Names on disk are bytes; inside the program they are UTF-16. A byte that
// is not part of valid UTF-8 becomes the lone surrogate U+DC00 + byte
// (U+DC80..U+DCFF, as Python's "surrogateescape"), so every name the system
// can hold goes through UTF-16 and back byte for byte.
//
// What UTF-16 to UTF-8 does with a lone surrogate: a file name takes back
// the bytes above and refuses any other (nothing is guessed into a name),
// a text for display shows U+FFFD.
enum class LoneSurrogate { Escape, Replace };

// False only for a lone surrogate under Escape that stands for no byte.
[[nodiscard]] bool ToUtf8(std::u16string_view text, std::string *out, LoneSurrogate lone);

// A name under the mapping above; FromUtf8 (system.h) is the other way,
// and takes any bytes, so it is always true here.
[[nodiscard]] bool ToUtf8(const char16_t *text, std::string *out);

// Failures the system has no errno value for, which ErrorText names in
// words of its own: a file that changed while it was read, and a file that
// another Nocturo job has open.
inline constexpr int kErrorChanged = -1;
inline constexpr int kErrorHeld = -2;

} // namespace plat::posix
