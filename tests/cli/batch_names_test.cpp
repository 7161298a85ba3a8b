// SPDX-License-Identifier: MIT
// When a forced batch may skip the turns: only while no file can go by the
// names of two operands.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch.h"

namespace {

// Feeds cli::NamesStandApart a list of inputs, the container names derived from them and the
// characters that separate folders. The expected answer is true only when no two operands share a
// last part, whether as input or as output, whatever their folders or letter case.
struct Case {
    const char *what;
    std::vector<std::u16string> inputs;
    bool apart;
};

std::vector<std::u16string> Containers(const std::vector<std::u16string> &inputs) {
    std::vector<std::u16string> outputs;
    for (const std::u16string &input : inputs) {
        std::u16string output = input;
        // Outputs stay in step with inputs, so an empty name keeps its place. Given the suffix,
        // two empty names would both become ".noc" and seem to clash.
        if (!output.empty())
            output.append(u".noc");
        outputs.push_back(output);
    }
    return outputs;
}

TEST(BatchNames, StandApartOnlyWhenNoLastPartIsShared) {
    const Case cases[] = {
        {"distinct files of one folder", {u"/d/f1", u"/d/f2", u"/d/f3"}, true},
        {"no operands", {}, true},
        {"an operand without a usable name", {u"/d/a", u"", u""}, true},
        {"the same name in two folders (one may link to the other)", {u"/d/a", u"/e/a"}, false},
        {"an input that is another's container, through another folder",
         {u"/d/a.noc", u"/e/a"},
         false},
        {"the same, the later operand first", {u"/e/a", u"/d/a.noc"}, false},
        {"letter case only (a file system that ignores it)", {u"/d/Photo", u"/d/photo"}, false},
        {"one file named twice", {u"/d/a", u"/d/a"}, false},
        {"a suffix that is not the container's", {u"/d/a", u"/d/a.txt", u"/d/a.no"}, true},
        {"a name with no folder", {u"a", u"/d/b"}, true},
        {"Windows separators", {u"C:\\d\\a.noc", u"C:/e/a"}, false},
    };
    for (const Case &c : cases) {
        // For "/d/a.noc" and "/e/a" the second output is "/e/a.noc", whose last part equals that
        // of the first input, so the answer is false.
        EXPECT_EQ(cli::NamesStandApart(c.inputs, Containers(c.inputs), u"/\\"), c.apart) << c.what;
    }
}

TEST(BatchNames, OnlyTheGivenSeparatorsCut) {
    // On POSIX a backslash is part of a name: these are two files.
    const std::vector<std::u16string> inputs = {u"/d/x\\a", u"/d/y\\a"};
    EXPECT_TRUE(cli::NamesStandApart(inputs, Containers(inputs), u"/"));
    // Once the backslash cuts too, both names end in "a" and clash.
    EXPECT_FALSE(cli::NamesStandApart(inputs, Containers(inputs), u"/\\"));
}

} // namespace
