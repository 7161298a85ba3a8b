// SPDX-License-Identifier: MIT
// nocturo-cli: the file job of the window, from a terminal and from scripts.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "nocturo/spread.h"
#include "nocturo/system.h"
#include "options.h"
#include "run.h"

static int Main(int argc, char **argv) {
    plat::GuardSecrets();
    plat::term::GuardStandardStreams();
    plat::term::InstallInterruptHandler();
    // The machine's files, code pages and file types, for every command.
    (void)plat::Install(plat::MachineServices());
    // The spread a recover search takes part in: the build chose it, and
    // it starts only when recover begins.
    (void)plat::Install(plat::Services{.spread = &plat::BuiltSpread()});

    cli::CommandLine line =
        cli::ParseCommandLine(argc, argv, std::max(1u, std::thread::hardware_concurrency()));
    switch (line.reading) {
    case cli::CommandLine::Reading::Command:
        break;
    case cli::CommandLine::Reading::Answer:
        (void)plat::WriteAll(1, line.text.data(), line.text.size());
        return line.status;
    case cli::CommandLine::Reading::Usage:
        return cli::UsageError(line.text);
    }
    // Only the operands: an option's value is taken as given, since an
    // output name that matched an existing file would write over it.
    line.options.operands = plat::term::ExpandWildcards(line.options.operands);
    return cli::Run(line.options);
}

#ifdef _WIN32
// The arguments as the system holds them, in UTF-16, made UTF-8 like a
// POSIX command line: the narrow ones would pass through the ANSI code
// page, which cannot hold every file name or password. (A lone surrogate,
// which no typed name holds, becomes U+FFFD.)
int wmain(int argc, wchar_t **argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        const auto *wide = reinterpret_cast<const char16_t *>(argv[i]);
        arguments.push_back(plat::Utf8(std::u16string_view(wide)));
    }
    std::vector<char *> pointers;
    for (std::string &argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return Main(argc, pointers.data());
}
#else
int main(int argc, char **argv) {
    return Main(argc, argv);
}
#endif
