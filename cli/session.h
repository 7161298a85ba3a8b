// SPDX-License-Identifier: MIT
// A recover search's session: its options, where it stands and what it has
// found, kept in a file of its own so that a search stopped by Ctrl-C goes
// on where it stopped. Nothing secret is kept but the passwords found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nocturo/search.h"
#include "options.h"

namespace cli {

struct Session {
    Options options; // the containers, the code page, the candidates
    noc::recovery::SearchPosition position;
    std::vector<std::uint64_t> nearMisses; // a container's each
    std::vector<noc::recovery::Opened> found;
    // A --near search keeps no password: the check of the one it searched
    // near (NearCheck), which --restore asks to be given again.
    std::string nearCheck;
};

// Eight hex digits: the first four bytes of a zero block encrypted under
// the key of typed (UTF-8) in codePage. A container holds more than that
// about its own password, so the check tells no more than the containers
// searched; it only tells a password given again from another.
[[nodiscard]] std::string NearCheck(const std::string &typed, unsigned codePage);

// A session's name is a file's name in every system: letters, digits, '.',
// '-' and '_', not first a '.'.
[[nodiscard]] bool IsSessionName(std::string_view name);

// The session's lines. The caller wipes them once written: they may hold a
// password found.
[[nodiscard]] std::string FormatSession(const Session &session);
// False when text is not a session this program wrote.
[[nodiscard]] bool ParseSession(std::string_view text, Session *session);

// Where the session named name is kept (the system's state folder); empty
// when the system names no such folder.
[[nodiscard]] std::u16string SessionPath(std::string_view name);
// Writes it under its name at once, readable by its owner only; false with
// the system's reason.
[[nodiscard]] bool SaveSession(const std::u16string &path, const Session &session,
                               std::u16string *reason);
[[nodiscard]] bool LoadSession(const std::u16string &path, Session *session,
                               std::u16string *reason);

} // namespace cli
