// SPDX-License-Identifier: MIT
// What nocturo-cli's command line asks for, and the reading of it, apart
// from running anything, so that a command line can be understood (and
// tried) without a single file being touched.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "nocturo/term.h"

namespace cli {

enum class Command { Encrypt, Decrypt, Verify, Info, Recover };

// What recover is asked to try, and how.
struct RecoverOptions {
    std::optional<std::string> mask;
    std::array<std::optional<std::string>, 4> custom; // -1 to -4
    bool increment = false;
    std::optional<std::string> wordList; // "-": standard input
    std::optional<std::string> rules;
    std::optional<std::string> near;     // the password as the owner remembers it
    std::optional<std::string> nearFile; // the same, the first line of a file ("-": stdin)
    bool allKeys = false;
    bool expectText = false;
    std::optional<std::string> expectMagic; // hex
    std::optional<std::string> session;
    std::optional<std::string> restore;
    std::optional<std::string> node; // "K/N"
    bool dryRun = false;

    bool operator==(const RecoverOptions &) const = default;
};

struct Options {
    Command command = Command::Info;
    std::vector<std::string> operands;
    std::optional<std::string> passwordFile; // "-": standard input
    std::optional<int> passwordFd;
    std::optional<std::string> output;     // "-": standard output (decrypt only)
    std::optional<std::string> directory;  // decrypt: restore every operand into this folder
    std::optional<std::string> storedPath; // encrypt: the path the header records
    bool force = false;
    // decrypt: -f reaches a stored path outside the container's folder too.
    bool replaceStoredPath = false;
    plat::term::Answer closing = plat::term::Answer::Ask;
    bool quiet = false;
    bool recursive = false;
    unsigned jobs = 1; // workers, each running one operand's job at a time
    // The ANSI code page of the handheld the password was typed on.
    unsigned codePage = plat::kDefaultCodePage;
    // Restore even what the password restores when it looks wrong.
    bool noCheck = false;
    // decrypt: the final key a search found, in hex, from this file.
    std::optional<std::string> keyFile;
    RecoverOptions recover;

    bool operator==(const Options &) const = default;
};

// How a command line reads.
struct CommandLine {
    enum class Reading {
        Command, // options holds what to run
        Answer,  // --help or --version: print text on standard output, exit with status
        Usage,   // text says what is wrong with it
    };
    Reading reading = Reading::Usage;
    Options options;
    std::string text;
    int status = 0;
};

// Reads argv (argc entries, the program's name first). jobs is -j's value
// when the line gives none.
CommandLine ParseCommandLine(int argc, const char *const *argv, unsigned jobs);

} // namespace cli
