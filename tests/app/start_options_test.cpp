// SPDX-License-Identifier: MIT
// The desktop program's options: what is answered before the window, and
// what command line Qt and the shell are left with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "start_options.h"

namespace {

using app::StartChoice;

// Checks how a command line is split between the program's own answers and the window. A table of
// command lines goes through ReadStartOptions, one test per row; UnknownOption is then tried on
// hand-made lists and finally on what ReadStartOptions leaves, since the two must agree on what
// counts as an option.
struct Case {
    const char *name;
    std::vector<const char *> argv;
    StartChoice choice;
    std::vector<std::string> arguments; // for the window only
};

class StartOptionsTest : public testing::TestWithParam<Case> {};

// The arguments are compared for the Window choice alone; Help and Version rows leave that field
// empty, and whatever ReadStartOptions returns there is not checked.
TEST_P(StartOptionsTest, ChoiceAndArguments) {
    const Case &c = GetParam();
    // Unlike the argv of a real main, this array has no null pointer after its last element, so
    // the reader has to stop by the count.
    const app::StartOptions start =
        app::ReadStartOptions(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(start.choice, c.choice);
    if (c.choice == StartChoice::Window) {
        EXPECT_EQ(start.arguments, c.arguments);
    }
}

// The first of help and version decides, even behind a container name. A first "--" is dropped,
// and a later name that starts with a dash gains "./", so "-- --help" becomes "./--help" and no
// later parser can take it for an option. Absolute paths and plain names after it stay as they
// are.
const Case kCases[] = {
    {"NoArgument", {"nocturo"}, StartChoice::Window, {"nocturo"}},
    {"Container", {"nocturo", "a.noc"}, StartChoice::Window, {"nocturo", "a.noc"}},
    {"Help", {"nocturo", "--help"}, StartChoice::Help, {}},
    {"ShortHelp", {"nocturo", "-h"}, StartChoice::Help, {}},
    {"Version", {"nocturo", "--version"}, StartChoice::Version, {}},
    {"VersionAfterAContainer", {"nocturo", "a.noc", "--version"}, StartChoice::Version, {}},
    {"FirstOfTwoDecides", {"nocturo", "--version", "--help"}, StartChoice::Version, {}},
    {"DashesBeforeAnOptionName",
     {"nocturo", "--", "--help"},
     StartChoice::Window,
     {"nocturo", "./--help"}},
    {"DashesBeforeADashedName",
     {"nocturo", "--", "-x.noc"},
     StartChoice::Window,
     {"nocturo", "./-x.noc"}},
    {"DashesBeforeAnAbsolutePath",
     {"nocturo", "--", "/tmp/--x.noc"},
     StartChoice::Window,
     {"nocturo", "/tmp/--x.noc"}},
    {"DashesBeforeAPlainName",
     {"nocturo", "--", "a b.noc"},
     StartChoice::Window,
     {"nocturo", "a b.noc"}},
    {"SecondDashesAreAName", {"nocturo", "--", "--"}, StartChoice::Window, {"nocturo", "./--"}},
    {"DashesAlone", {"nocturo", "--"}, StartChoice::Window, {"nocturo"}},
    {"QtOptionsPassOn",
     {"nocturo", "-platform", "offscreen", "a.noc"},
     StartChoice::Window,
     {"nocturo", "-platform", "offscreen", "a.noc"}},
    {"SingleDashNameAsBefore", {"nocturo", "-x.noc"}, StartChoice::Window, {"nocturo", "-x.noc"}},
};

// The row's name becomes part of the test's name, so it must be unique in the table and free of
// spaces and punctuation, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Arguments, StartOptionsTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &param) {
                             return param.param.name;
                         });

// Neither a single dash nor "./--" counts as unknown, so the first list gives null. In the second,
// "--bogus" comes before "--other" and is the one returned.
TEST(UnknownOption, IsTheFirstDoubleDashedArgumentLeft) {
    const std::vector<const char *> none = {"nocturo", "a.noc", "-x.noc", "./--x.noc"};
    EXPECT_EQ(app::UnknownOption(static_cast<int>(none.size()), none.data()), nullptr);
    const std::vector<const char *> two = {"nocturo", "a.noc", "--bogus", "--other"};
    EXPECT_STREQ(app::UnknownOption(static_cast<int>(two.size()), two.data()), "--bogus");
    // The program's own name is never an option, whatever it is called.
    const std::vector<const char *> named = {"--nocturo"};
    EXPECT_EQ(app::UnknownOption(1, named.data()), nullptr);
}

TEST(UnknownOption, NeverOneOfTheRewrittenOperands) {
    const std::vector<const char *> argv = {"nocturo", "--", "--bogus"};
    const app::StartOptions start =
        app::ReadStartOptions(static_cast<int>(argv.size()), argv.data());
    std::vector<const char *> left;
    // These pointers borrow from the strings in start.arguments, so start must outlive the list
    // and stay unchanged.
    for (const std::string &argument : start.arguments)
        left.push_back(argument.c_str());
    EXPECT_EQ(app::UnknownOption(static_cast<int>(left.size()), left.data()), nullptr);
}

} // namespace
