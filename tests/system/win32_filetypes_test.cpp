// SPDX-License-Identifier: MIT
// The file types of the programs on Windows: the database the build puts in
// share\mime beside them, its notice with it, put in force by
// MachineServices.
#include <windows.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "nocturo/system.h"
#include "nocturo/win32.h"

namespace {

namespace fs = std::filesystem;

TEST(ShippedFileTypes, TheDatabaseBesideTheProgramAndItsNotice) {
    wchar_t program[MAX_PATH];
    ASSERT_NE(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    const fs::path folder = plat::win32::ShippedMimeFolder();
    EXPECT_EQ(folder, fs::path(program).parent_path() / L"share" / L"mime");
    for (const char *file : {"globs2", "magic", "aliases", "subclasses", "image/jpeg.xml",
                             "copyright.txt", "GPL-2.txt", "packages/freedesktop.org.xml"})
        EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;

    plat::FileTypes *types = plat::MachineServices().fileTypes;
    ASSERT_EQ(types, &plat::win32::SystemFileTypes());
    EXPECT_EQ(types->TypesOfName(u"holiday.JPG"), std::vector<std::string>{"image/jpeg"});
    EXPECT_EQ(types->Describe("image/jpeg"), u"JPEG image");
    const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 29);
    plat::FileTypes::Content content;
    ASSERT_TRUE(types->TypeOfContent(png.data(), png.size(), &content));
    EXPECT_EQ(content.type, "image/png");
    EXPECT_TRUE(types->CarriesSignature("image/png", png.data(), png.size()));
}

} // namespace
