// SPDX-License-Identifier: MIT
// The folder of its own that a target creates files in, made the working
// directory so that a relative name taken as it stands lands there too,
// and removed at exit. Under $TMPDIR when set: fuzz/run points it at a
// memory file system, where committing an output costs no disk flush.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fuzzing {

inline std::filesystem::path &PrivateFolder() {
    static std::filesystem::path folder;
    return folder;
}

inline std::filesystem::path MakePrivateFolder() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp";
    pattern += "/nocturo-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (::mkdtemp(name.data()) == nullptr || ::chdir(name.data()) != 0)
        std::abort();
    // The name as the system resolves it, so that paths compare as given.
    PrivateFolder() = std::filesystem::canonical(name.data());
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(PrivateFolder(), ignored);
    });
    return PrivateFolder();
}

} // namespace fuzzing
