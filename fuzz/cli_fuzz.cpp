// SPDX-License-Identifier: MIT
// Arbitrary command lines (the input's zero bytes end the arguments) read
// by nocturo-cli's parser, nothing run. A line the parser accepts holds
// only what its command offers, within the options' ranges, and means the
// same again when written out in one plain spelling: every option by its
// long name with '=' (an empty value apart), the operands after "--". A line it refuses says why.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "options.h"

namespace {

using cli::Command;
using cli::CommandLine;
using plat::term::Answer;

constexpr unsigned kJobs = 3; // -j when the line gives none

void Show(const char *what, const std::vector<std::string> &args) {
    std::fprintf(stderr, "cli fuzz: %s:", what);
    for (const std::string &arg : args)
        std::fprintf(stderr, " [%s]", arg.c_str());
    std::fprintf(stderr, "\n");
}

[[noreturn]] void Violation(const char *what, const std::vector<std::string> &args) {
    Show(what, args);
    std::abort();
}

CommandLine Parse(const std::vector<std::string> &args) {
    std::vector<const char *> argv;
    for (const std::string &arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    return cli::ParseCommandLine(static_cast<int>(args.size()), argv.data(), kJobs);
}

// What recover is asked to try, in the same spelling.
template <typename Add>
void SpellRecover(const cli::RecoverOptions &r, Add &add, std::vector<std::string> &args) {
    const struct {
        const char *name;
        const std::optional<std::string> &value;
    } values[] = {{"--mask", r.mask},
                  {"--custom-charset1", r.custom[0]},
                  {"--custom-charset2", r.custom[1]},
                  {"--custom-charset3", r.custom[2]},
                  {"--custom-charset4", r.custom[3]},
                  {"--wordlist", r.wordList},
                  {"--rules", r.rules},
                  {"--near", r.near},
                  {"--near-file", r.nearFile},
                  {"--expect-magic", r.expectMagic},
                  {"--session", r.session},
                  {"--restore", r.restore},
                  {"--node", r.node}};
    for (const auto &value : values) {
        if (value.value)
            add(value.name, *value.value);
    }
    const struct {
        const char *name;
        bool set;
    } flags[] = {{"--increment", r.increment},
                 {"--all-keys", r.allKeys},
                 {"--expect-text", r.expectText},
                 {"--dry-run", r.dryRun}};
    for (const auto &flag : flags) {
        if (flag.set)
            args.emplace_back(flag.name);
    }
}

// The options in the one spelling above.
std::vector<std::string> Spell(const cli::Options &options) {
    std::vector<std::string> args{"nocturo-cli"};
    const Command command = options.command;
    args.emplace_back(command == Command::Encrypt   ? "encrypt"
                      : command == Command::Decrypt ? "decrypt"
                      : command == Command::Verify  ? "verify"
                      : command == Command::Recover ? "recover"
                                                    : "info");
    // CLI11 reads "--name=" as "--name" and takes the next argument as the
    // value: an empty value goes apart, where it is taken as it stands.
    auto add = [&args](const char *name, const std::string &value) {
        std::string arg = name;
        if (value.empty()) {
            args.push_back(arg);
            args.emplace_back();
            return;
        }
        arg += '=';
        arg += value;
        args.push_back(arg);
    };
    if (options.passwordFile)
        add("--password-file", *options.passwordFile);
    if (options.passwordFd)
        add("--password-fd", std::to_string(*options.passwordFd));
    if (options.codePage != plat::kDefaultCodePage)
        add("--codepage", std::to_string(options.codePage));
    if (options.output)
        add("--output", *options.output);
    if (options.directory)
        add("--directory", *options.directory);
    if (options.storedPath)
        add("--stored-path", *options.storedPath);
    if (options.jobs != kJobs)
        add("--jobs", std::to_string(options.jobs));
    if (options.force)
        args.emplace_back("--force");
    if (options.quiet)
        args.emplace_back("--quiet");
    if (options.recursive)
        args.emplace_back("--recursive");
    if (options.noCheck)
        args.emplace_back("--no-check");
    SpellRecover(options.recover, add, args);
    if (options.closing != Answer::Ask) {
        const bool yes = options.closing == Answer::Yes;
        args.emplace_back(command == Command::Encrypt
                              ? (yes ? "--remove-original" : "--keep-original")
                              : (yes ? "--open" : "--no-open"));
    }
    args.emplace_back("--");
    args.insert(args.end(), options.operands.begin(), options.operands.end());
    return args;
}

// What each command can be given at all, and the ranges of the values.
void CheckOffered(const cli::Options &options, const std::vector<std::string> &args) {
    const Command command = options.command;
    const bool recover = command == Command::Recover;
    // A search resumed names its containers in its session, so recover
    // checks for them itself, before it starts (a usage error).
    if (options.operands.empty() && !recover)
        Violation("a command accepted without an operand", args);
    if (command == Command::Info &&
        (options.passwordFile || options.passwordFd || options.codePage != plat::kDefaultCodePage))
        Violation("info given a password", args);
    if (recover && (options.passwordFile || options.passwordFd))
        Violation("recover given a password to open with", args);
    if (!recover && !(options.recover == cli::RecoverOptions{}))
        Violation("a search's option accepted by another command", args);
    if (options.passwordFile && options.passwordFd)
        Violation("two password sources accepted", args);
    if (options.passwordFd && *options.passwordFd < 0)
        Violation("a negative descriptor accepted", args);
    if (std::find(std::begin(plat::kCodePages), std::end(plat::kCodePages), options.codePage) ==
        std::end(plat::kCodePages))
        Violation("a code page that is not offered accepted", args);
    const bool jobs = command == Command::Encrypt || command == Command::Decrypt;
    if (!jobs && (options.output || options.force || options.closing != Answer::Ask ||
                  (options.jobs != kJobs && !recover)))
        Violation("a job's option accepted by a command that runs no job", args);
    if (options.jobs == 0)
        Violation("no workers accepted", args);
    if (command != Command::Decrypt && (options.directory || options.noCheck))
        Violation("a restore's option accepted by another command", args);
    if (options.output && options.directory)
        Violation("-o and -C accepted together", args);
    if (command != Command::Encrypt && options.storedPath)
        Violation("--stored-path accepted by another command", args);
    if (command == Command::Info && options.quiet)
        Violation("info accepted --quiet", args);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::vector<std::string> args{"nocturo-cli"};
    std::string arg;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg.push_back(static_cast<char>(data[i]));
        }
    }
    if (!arg.empty())
        args.push_back(arg);
    if (args.size() > 40)
        return 0; // more of the same says nothing new

    const CommandLine first = Parse(args);
    const CommandLine again = Parse(args);
    if (again.reading != first.reading || again.text != first.text ||
        again.status != first.status || !(again.options == first.options))
        Violation("the same line read two ways", args);

    switch (first.reading) {
    case CommandLine::Reading::Usage:
        if (first.text.empty())
            Violation("a refusal that says nothing", args);
        return 0;
    case CommandLine::Reading::Answer:
        if (first.status != 0 || first.text.empty())
            Violation("--help or --version that fails or prints nothing", args);
        return 0;
    case CommandLine::Reading::Command:
        break;
    }
    CheckOffered(first.options, args);
    const std::vector<std::string> spelled = Spell(first.options);
    const CommandLine reread = Parse(spelled);
    if (reread.reading != CommandLine::Reading::Command)
        Violation("what was accepted is refused in its plain spelling", spelled);
    if (!(reread.options == first.options)) {
        // Both readings, written out the same way, show where they part.
        Show("read", args);
        Show("read again from", Spell(reread.options));
        Violation("what was accepted means something else in its plain spelling", spelled);
    }
    return 0;
}
