// SPDX-License-Identifier: MIT
// nocturo-cli: the file job of the window, from a terminal and from scripts.
#include <algorithm>
#include <thread>

#include "nocturo/posix.h"
#include "options.h"
#include "run.h"

int main(int argc, char **argv) {
    plat::posix::GuardSecrets();
    plat::term::GuardStandardStreams();
    plat::term::InstallInterruptHandler();

    const cli::CommandLine line =
        cli::ParseCommandLine(argc, argv, std::max(1u, std::thread::hardware_concurrency()));
    switch (line.reading) {
    case cli::CommandLine::Reading::Command:
        break;
    case cli::CommandLine::Reading::Answer:
        (void)plat::term::WriteAll(1, line.text);
        return line.status;
    case cli::CommandLine::Reading::Usage:
        return cli::UsageError(line.text);
    }
    return cli::Run(line.options);
}
