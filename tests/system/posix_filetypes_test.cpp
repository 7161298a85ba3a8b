// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "nocturo/posix.h"

namespace {

// libmagic itself, on bytes whose type nobody disputes.
TEST(SystemFileTypes, ContentByLibmagic) {
    plat::FileTypes &types = plat::posix::SystemFileTypes();
    std::string random(4096, '\0');
    std::mt19937 generator(15);
    for (char &c : random)
        c = static_cast<char>(generator() & 0xFF);
    struct Case {
        const char *what;
        std::string bytes;
        std::string type;
        bool text;
    };
    const Case cases[] = {
        {"PNG",
         std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 29) +
             random.substr(0, 200),
         "image/png", false},
        {"gzip", std::string("\x1F\x8B\x08\0\0\0\0\0\0\x03", 10) + random.substr(0, 200),
         "application/gzip", false},
        {"text", std::string(300, 'a') + "\nend of text\n", "text/plain", true},
        {"random", random, "application/octet-stream", false},
    };
    for (const Case &c : cases) {
        plat::FileTypes::Content content;
        ASSERT_TRUE(types.TypeOfContent(c.bytes.data(), c.bytes.size(), &content)) << c.what;
        EXPECT_EQ(content.type, c.type) << c.what;
        EXPECT_EQ(content.text, c.text) << c.what;
        EXPECT_EQ(types.IsText(c.bytes.data(), c.bytes.size()), c.text) << c.what;
    }
    // The machine's own database knows the usual names.
    EXPECT_EQ(types.TypesOfName(u"holiday.JPG"), std::vector<std::string>{"image/jpeg"});
    EXPECT_EQ(types.Describe("image/jpeg"), u"JPEG image");
}

} // namespace
