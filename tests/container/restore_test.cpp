// SPDX-License-Identifier: MIT
// Where a stored path restores: as it stands when it is absolute here,
// otherwise beside the container under its last component, or refused.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "native_files.h"
#include "nocturo/fake_ui.h"
#include "nocturo/restore.h"
#include "nocturo/services.h"

namespace {

namespace fs = std::filesystem;
using noc::RestoreNameResult;
using noc::StoredPathKind;

// One call of SettleRestoreName and what it must give back: the result, the name and the kind of
// the stored path.
struct Case {
    const char16_t *stored;
    const char16_t *container;
    noc::RestorePlace place;
    const char16_t *into; // IntoFolder only
    RestoreNameResult result;
    // Null in the cases that are refused, where Check expects an empty name instead and does not
    // read this field.
    const char16_t *name; // when Ok
    // Checked for refusals as well: the kind is reported even when no name can be made.
    StoredPathKind kind;
};

constexpr auto kByKind = noc::RestorePlace::ByKind;
constexpr auto kBeside = noc::RestorePlace::Beside;
constexpr auto kInto = noc::RestorePlace::IntoFolder;

// Runs one case against the platform installed at the time, so a test has to install its files
// before calling this.
void Check(const Case &c) {
    SCOPED_TRACE(plat::fake::Printable(c.stored) + " in " + plat::fake::Printable(c.container) +
                 (c.place == kBeside ? " beside" : "") +
                 (c.into != nullptr ? " into " + plat::fake::Printable(c.into) : ""));
    char16_t name[noc::kNameCapacity];
    // The filler has no terminator, so a refusal that left the buffer untouched could not pass for
    // one that wrote an empty name.
    std::fill(std::begin(name), std::end(name), u'#');
    // Starts as Native, so the cases that expect another kind also prove that the call sets it.
    StoredPathKind kind = StoredPathKind::Native;
    EXPECT_EQ(noc::SettleRestoreName(c.stored, c.container, c.place, c.into, name, &kind),
              c.result);
    EXPECT_EQ(kind, c.kind);
    // The name is compared in full. On a refusal it must be empty, so no half-built path is left
    // for a caller to use.
    EXPECT_EQ(std::u16string(name), c.result == RestoreNameResult::Ok ? c.name : u"")
        << "got " << plat::fake::Printable(name);
}

constexpr auto Ok = RestoreNameResult::Ok;
constexpr auto NoName = RestoreNameResult::NoFileName;
constexpr auto TooLong = RestoreNameResult::TooLong;
// The container's folder, "/home/u/card/", is what restored names are built on. Its own name plays
// no part: a stored path ending in "a.jpg" restores as "a.jpg", not as "notes.txt".
constexpr char16_t kCard[] = u"/home/u/card/notes.txt.noc";

class RestoreName : public ::testing::Test {
  protected:
    plat::Installed installed{plat::Services{&nativefs::RealFiles(), nullptr, nullptr}};
};

// The paths of a POSIX system; a Windows build reads them as the double
// below does.
#ifndef _WIN32

TEST_F(RestoreName, OnThisSystem) {
    const std::u16string longFolder(249, u'd'); // "/" + 249 + "/" + 4 = 255
    const std::u16string longContainer = u"/" + longFolder + u"/x.noc";
    // A path that is absolute here counts as Native before its shape is looked at. Otherwise two
    // leading backslashes mean Network, one means Device, a letter and colon mean Drive, and the
    // rest is Relative. Both slashes separate in these, so "\My Documents/sub\deeper/n.txt" gives
    // "n.txt", while in a native path "a\b.txt" stays one name. An empty last component, "." and
    // ".." are refused, but "..." is an ordinary name.
    const Case cases[] = {
        // The handheld's own paths, with and without folders.
        {u"\\My Documents\\notes.txt", kCard, kByKind, nullptr, Ok, u"/home/u/card/notes.txt",
         StoredPathKind::Device},
        {u"\\Storage Card\\Photos\\a.jpg", kCard, kByKind, nullptr, Ok, u"/home/u/card/a.jpg",
         StoredPathKind::Device},
        {u"\\notes.txt", kCard, kByKind, nullptr, Ok, u"/home/u/card/notes.txt",
         StoredPathKind::Device},
        // Drive letters, either separator, and a drive's current folder.
        {u"C:\\Users\\x\\report.doc", kCard, kByKind, nullptr, Ok, u"/home/u/card/report.doc",
         StoredPathKind::Drive},
        {u"c:/data/report.doc", kCard, kByKind, nullptr, Ok, u"/home/u/card/report.doc",
         StoredPathKind::Drive},
        {u"C:report.doc", kCard, kByKind, nullptr, Ok, u"/home/u/card/report.doc",
         StoredPathKind::Drive},
        {u"\\\\server\\share\\f.txt", kCard, kByKind, nullptr, Ok, u"/home/u/card/f.txt",
         StoredPathKind::Network},
        // Mixed separators: both separate.
        {u"\\My Documents/sub\\deeper/n.txt", kCard, kByKind, nullptr, Ok, u"/home/u/card/n.txt",
         StoredPathKind::Device},
        // Relative paths stay beside the container, never above it.
        {u"notes.txt", kCard, kByKind, nullptr, Ok, u"/home/u/card/notes.txt",
         StoredPathKind::Relative},
        {u"../../x", kCard, kByKind, nullptr, Ok, u"/home/u/card/x", StoredPathKind::Relative},
        {u"..\\..\\x", kCard, kByKind, nullptr, Ok, u"/home/u/card/x", StoredPathKind::Relative},
        {u"a\\b", kCard, kByKind, nullptr, Ok, u"/home/u/card/b", StoredPathKind::Relative},
        // Names legal here are kept as they are, non-ASCII ones included.
        {u"\\Mes documents\\r\u00E9sum\u00E9 \u20AC.txt", kCard, kByKind, nullptr, Ok,
         u"/home/u/card/r\u00E9sum\u00E9 \u20AC.txt", StoredPathKind::Device},
        {u"\\\u65E5\u672C\\\U0001F511 a:b*c?.txt", kCard, kByKind, nullptr, Ok,
         u"/home/u/card/\U0001F511 a:b*c?.txt", StoredPathKind::Device},
        {u"\\My Documents\\...", kCard, kByKind, nullptr, Ok, u"/home/u/card/...",
         StoredPathKind::Device},
        // No file at the end: refused.
        {u"\\My Documents\\", kCard, kByKind, nullptr, NoName, nullptr, StoredPathKind::Device},
        {u"\\My Documents\\.", kCard, kByKind, nullptr, NoName, nullptr, StoredPathKind::Device},
        {u"\\My Documents\\..", kCard, kByKind, nullptr, NoName, nullptr, StoredPathKind::Device},
        {u"\\", kCard, kByKind, nullptr, NoName, nullptr, StoredPathKind::Device},
        {u"..", kCard, kByKind, nullptr, NoName, nullptr, StoredPathKind::Relative},
        {u"", kCard, kByKind, nullptr, NoName, nullptr, StoredPathKind::Relative},
        {u"C:", kCard, kByKind, nullptr, NoName, nullptr, StoredPathKind::Drive},
        {u"c:/data/", kCard, kByKind, nullptr, NoName, nullptr, StoredPathKind::Drive},
        // Native paths restore exactly as stored, a backslash being part of
        // a name here; but they too must end in a file.
        {u"/home/alice/notes.txt", kCard, kByKind, nullptr, Ok, u"/home/alice/notes.txt",
         StoredPathKind::Native},
        {u"/home/u/a\\b.txt", kCard, kByKind, nullptr, Ok, u"/home/u/a\\b.txt",
         StoredPathKind::Native},
        {u"/home/u/docs/", kCard, kByKind, nullptr, NoName, nullptr, StoredPathKind::Native},
        {u"/home/u/..", kCard, kByKind, nullptr, NoName, nullptr, StoredPathKind::Native},
        // Where the container lies decides: the root, or a bare name.
        {u"\\n.txt", u"/x.noc", kByKind, nullptr, Ok, u"/n.txt", StoredPathKind::Device},
        {u"\\n.txt", u"x.noc", kByKind, nullptr, Ok, u"n.txt", StoredPathKind::Device},
        // Beside the container on request, native paths too.
        {u"/home/alice/notes.txt", kCard, kBeside, nullptr, Ok, u"/home/u/card/notes.txt",
         StoredPathKind::Native},
        {u"\\My Documents\\n.txt", kCard, kBeside, nullptr, Ok, u"/home/u/card/n.txt",
         StoredPathKind::Device},
        {u"/home/alice/", kCard, kBeside, nullptr, NoName, nullptr, StoredPathKind::Native},
        // Into a chosen folder, native paths too, under their own last
        // component.
        {u"\\My Documents\\n.txt", kCard, kInto, u"/srv/out", Ok, u"/srv/out/n.txt",
         StoredPathKind::Device},
        {u"\\My Documents\\n.txt", kCard, kInto, u"/srv/out/", Ok, u"/srv/out/n.txt",
         StoredPathKind::Device},
        {u"/home/alice/notes.txt", kCard, kInto, u"/srv/out", Ok, u"/srv/out/notes.txt",
         StoredPathKind::Native},
        {u"/home/u/a\\b.txt", kCard, kInto, u"/", Ok, u"/a\\b.txt", StoredPathKind::Native},
        {u"\\My Documents\\", kCard, kInto, u"/srv/out", NoName, nullptr, StoredPathKind::Device},
    };
    for (const Case &c : cases)
        Check(c);

    // 255 characters fit the name buffer, 256 do not.
    const std::u16string fits = u"/" + longFolder + u"/abcd";
    // The container's folder with its slashes takes 251 characters and "abcd" 4, which makes 255
    // and leaves room for the terminator.
    Check({u"\\abcd", longContainer.c_str(), kByKind, nullptr, Ok, fits.c_str(),
           StoredPathKind::Device});
    // One letter more makes 256 and leaves no room for the terminator. The name is refused, not
    // cut short, since a shortened name would point to another file.
    Check({u"\\abcde", longContainer.c_str(), kByKind, nullptr, TooLong, nullptr,
           StoredPathKind::Device});
    // The limit holds for a chosen folder too, however short the container's path is: 250
    // characters, the separator added between and 5 letters make 256. The temporary string lives
    // until Check returns, so its pointer is valid throughout the call.
    Check({u"\\abcde", kCard, kInto, (u"/" + longFolder).c_str(), TooLong, nullptr,
           StoredPathKind::Device});
}
#endif // POSIX paths

// The rule asks the platform what is absolute and what separates: on a
// system whose paths are "C:\...", a drive path is native and a POSIX one
// is not.
class DriveLetterFiles final : public plat::ForwardingFiles {
  public:
    DriveLetterFiles() : ForwardingFiles(nativefs::RealFiles()) {}
    bool IsNativeAbsolute(const char16_t *path) override {
        const std::u16string_view p(path);
        return (p.size() >= 3 && p[1] == u':' && (p[2] == u'\\' || p[2] == u'/')) ||
               p.starts_with(u"\\\\");
    }
    const char16_t *NativeSeparators() override { return u"\\/"; }
    bool IsFolder(const char16_t *) override { return false; }
};

TEST(RestoreNameElsewhere, FollowsThePlatformsIdeaOfAbsolute) {
    DriveLetterFiles files;
    const plat::Installed installed{plat::Services{&files, nullptr, nullptr}};
    constexpr char16_t kContainer[] = u"C:\\card\\notes.txt.noc";
    const Case cases[] = {
        {u"C:\\Users\\x\\report.doc", kContainer, kByKind, nullptr, Ok, u"C:\\Users\\x\\report.doc",
         StoredPathKind::Native},
        {u"\\\\server\\share\\f.txt", kContainer, kByKind, nullptr, Ok, u"\\\\server\\share\\f.txt",
         StoredPathKind::Native},
        {u"\\My Documents\\notes.txt", kContainer, kByKind, nullptr, Ok, u"C:\\card\\notes.txt",
         StoredPathKind::Device},
        {u"/home/alice/notes.txt", kContainer, kByKind, nullptr, Ok, u"C:\\card\\notes.txt",
         StoredPathKind::Rooted},
        {u"C:report.doc", kContainer, kByKind, nullptr, Ok, u"C:\\card\\report.doc",
         StoredPathKind::Drive},
        {u"C:\\Users\\x\\report.doc", kContainer, kInto, u"D:\\out", Ok, u"D:\\out\\report.doc",
         StoredPathKind::Native},
        {u"\\a\\n.txt", u"C:/card/n.noc", kInto, u"D:/out/", Ok, u"D:/out/n.txt",
         StoredPathKind::Device},
    };
    for (const Case &c : cases)
        Check(c);
}

TEST_F(RestoreName, FolderOfANameExistsOrNot) {
    const fs::path dir = nativefs::NewScratchFolder();
    // An empty path means that no folder was made. Going on would create "sub" and "file" in the
    // working folder, because joining a name to an empty path leaves it relative.
    ASSERT_FALSE(dir.empty());
    fs::create_directory(dir / "sub");
    // The unnamed stream closes at the end of the statement, so the file is on disk before the
    // first check.
    std::ofstream(dir / "file") << "x";
    const std::u16string base = nativefs::Wide(dir);
    // a.txt itself does not exist here or below: what is asked about is the part before the last
    // component.
    EXPECT_TRUE(noc::FolderOfExists((base + u"/sub/a.txt").c_str()));
    EXPECT_TRUE(noc::FolderOfExists((base + u"/a.txt").c_str()));
    // The folder of this name is the root, so cutting off the last component must leave "/" and
    // not an empty path.
    EXPECT_TRUE(noc::FolderOfExists(u"/a.txt"));
    EXPECT_TRUE(noc::FolderOfExists(u"a.txt")) << "the working folder";
    EXPECT_FALSE(noc::FolderOfExists((base + u"/gone/a.txt").c_str()));
    // The path before the last separator does exist, so a plain test for existence would wrongly
    // accept it.
    EXPECT_FALSE(noc::FolderOfExists((base + u"/file/a.txt").c_str())) << "a file is no folder";
    // The checks above are EXPECTs and do not end the test, so the folder is removed even when one
    // of them fails.
    fs::remove_all(dir);
}

} // namespace
