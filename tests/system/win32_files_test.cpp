// SPDX-License-Identifier: MIT
// The Files table on the real file system of Windows (under wine on the
// build machine): what a file's identity is made of, what a read notices of
// a change, what CreateForWriting says of a name another job holds, how an
// output is kept until it is named, and what Tidy removes.
#include <windows.h>

#include <aclapi.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "native_files.h"
#include "nocturo/win32.h"

namespace {

namespace fs = std::filesystem;
using plat::CreateMode;

const std::u16string kChanged = u"The file changed while it was read";
const std::u16string kHeld = u"In use by another Nocturo job";

std::string Contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// What Files says of its last call on this thread.
std::u16string ReasonOf(plat::Files &files) {
    char16_t buffer[256];
    const std::size_t length = files.Reason(buffer, 256);
    return std::u16string(buffer, length);
}

// What the system calls code, as Reason gives it: no line end, no full stop.
std::u16string Words(DWORD code) {
    wchar_t buffer[256];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, buffer, 256, nullptr);
    while (length > 0 &&
           std::wstring_view(L"\r\n .").find(buffer[length - 1]) != std::wstring::npos)
        --length;
    return std::u16string(buffer, buffer + length);
}

// Times are stamped from a clock that moves in steps (16 ms on Windows,
// Linux's own under wine): a change in the same step as the one before it
// would leave the times as they were.
void LetTheClockMove() {
    Sleep(40);
}

// Who an entry of a file's list lets in.
enum class Who { Owner, System, Everyone };

// Gives the file a protected list that lets exactly these in, or no list
// at all (which lets everybody in) when none is given.
bool SetList(const fs::path &path, std::initializer_list<Who> entries, bool noList = false) {
    HANDLE token = nullptr;
    alignas(TOKEN_USER) unsigned char user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    const bool got = GetTokenInformation(token, TokenUser, user, sizeof user, &size);
    CloseHandle(token);
    alignas(SID) unsigned char system[SECURITY_MAX_SID_SIZE];
    alignas(SID) unsigned char everyone[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof system;
    DWORD everyoneSize = sizeof everyone;
    if (!got || !CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize) ||
        !CreateWellKnownSid(WinWorldSid, nullptr, everyone, &everyoneSize))
        return false;
    alignas(ACL) unsigned char list[1024];
    auto *acl = reinterpret_cast<ACL *>(list);
    if (!InitializeAcl(acl, sizeof list, ACL_REVISION))
        return false;
    for (const Who who : entries) {
        const PSID sid = who == Who::Owner    ? reinterpret_cast<TOKEN_USER *>(user)->User.Sid
                         : who == Who::System ? static_cast<PSID>(system)
                                              : static_cast<PSID>(everyone);
        if (!AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid))
            return false;
    }
    SECURITY_DESCRIPTOR descriptor;
    return InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor, TRUE, noList ? nullptr : acl, FALSE) &&
           SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) &&
           SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, &descriptor);
}

class Win32Files : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = nativefs::NewScratchFolder();
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        std::error_code ignored;
        for (const auto &entry : fs::recursive_directory_iterator(dir_, ignored))
            (void)SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(dir_, ignored);
    }
    fs::path At(const std::string &name) const { return dir_ / name; }
    std::u16string Name(const std::string &name) const { return nativefs::Wide(At(name)); }
    // Names in the folder, sorted.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The identity of the file at name, as an open for reading takes it.
    plat::FileIdentity IdentityOf(const std::string &name) {
        plat::FileIdentity identity;
        plat::File *file = files.OpenForReading(Name(name).c_str());
        EXPECT_NE(file, nullptr) << name;
        if (file != nullptr) {
            EXPECT_TRUE(files.Identify(file, &identity));
            EXPECT_TRUE(files.Close(file));
        }
        return identity;
    }

    plat::Files &files = plat::win32::RealFiles();
    fs::path dir_;
};

// What the job removes must be the file it read, as it was. Each of these
// leaves size and modification time as they were: only the change time,
// or the list of entries as well, tells the file from the one read.
TEST_F(Win32Files, IdentityTellsChangesThatPutTheModificationTimeBack) {
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> change;
        std::string left; // what the file holds afterwards
        bool listChanged;
    };
    const Case cases[] = {
        {"written over in place, its modification time put back",
         [](const fs::path &path) {
             const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
             ASSERT_NE(handle, INVALID_HANDLE_VALUE);
             FILETIME modified;
             DWORD written = 0;
             EXPECT_TRUE(GetFileTime(handle, nullptr, nullptr, &modified));
             EXPECT_TRUE(WriteFile(handle, "VERSION", 7, &written, nullptr));
             EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &modified));
             CloseHandle(handle);
         },
         "VERSION one", false},
        {"its modification time set again to what it was",
         [](const fs::path &path) { EXPECT_TRUE(nativefs::MoveModificationTime(path, 0)); },
         "version one", false},
        {"made read-only and writable again",
         [](const fs::path &path) {
             EXPECT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
             EXPECT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
         },
         "version one", false},
        {"made its owner's alone",
         [](const fs::path &path) { EXPECT_TRUE(nativefs::MakeOwnerOnly(path)); }, "version one",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Put(At("a"), "version one");
        const plat::FileIdentity read = IdentityOf("a");
        LetTheClockMove();
        c.change(At("a"));
        const plat::FileIdentity now = IdentityOf("a");
        EXPECT_EQ(Contents(At("a")), c.left);
        EXPECT_EQ(now.device, read.device);
        EXPECT_EQ(now.object, read.object);
        EXPECT_EQ(now.size, read.size);
        EXPECT_EQ(now.modified, read.modified);
        EXPECT_NE(now.changed, read.changed) << "the change time did not move";
        EXPECT_EQ(now.permissions != read.permissions, c.listChanged);

        EXPECT_EQ(files.RemoveIfUnchanged(Name("a").c_str(), read, nullptr),
                  plat::RemovalResult::Changed);
        EXPECT_EQ(Contents(At("a")), c.left) << "a changed file is kept";
        EXPECT_EQ(files.RemoveIfUnchanged(Name("a").c_str(), now, nullptr),
                  plat::RemovalResult::Removed);
        EXPECT_FALSE(fs::exists(At("a")));
    }
}

// Windows keeps no permission bits: a file is its owner's alone (0600) when
// its list lets nobody else in but the system itself, else others may read
// it (0666). An output made with bits that let nobody else in is its
// owner's alone; any other takes what its folder gives.
TEST_F(Win32Files, PermissionsSayWhetherTheFileIsItsOwnersAlone) {
    struct Case {
        const char *what;
        std::function<bool(const fs::path &)> list; // null: as the folder makes it
        std::uint32_t permissions;
    };
    const Case cases[] = {
        {"as its folder makes it", nullptr, 0666},
        {"its owner's alone", [](const fs::path &p) { return SetList(p, {Who::Owner}); }, 0600},
        {"its owner's and the system's",
         [](const fs::path &p) {
             return SetList(p, {Who::System, Who::Owner});
         },
         0600},
        {"also everyone's",
         [](const fs::path &p) {
             return SetList(p, {Who::Owner, Who::Everyone});
         },
         0666},
        {"no list at all", [](const fs::path &p) { return SetList(p, {}, true); }, 0666},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Put(At("in"), "data");
        if (c.list != nullptr) {
            ASSERT_TRUE(c.list(At("in")));
        }
        const plat::FileIdentity identity = IdentityOf("in");
        EXPECT_EQ(identity.permissions, c.permissions);

        // What a job makes of it is read as what it was made from.
        plat::File *out =
            files.CreateForWriting(Name("out").c_str(), CreateMode::NewOnly, identity.permissions);
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(files.Commit(out));
        ASSERT_TRUE(files.Close(out));
        EXPECT_EQ(nativefs::IsOwnerOnly(At("out")), c.permissions == 0600);
        EXPECT_EQ(IdentityOf("out").permissions, c.permissions);
        ASSERT_TRUE(SetList(At("in"), {Who::Owner})); // removable whatever its list was
        fs::remove(At("in"));
        fs::remove(At("out"));
    }

    // Only bits for group and others widen an output.
    for (const std::uint32_t bits : {0600u, 0400u, 0700u, 0640u, 0604u, 0666u}) {
        SCOPED_TRACE(bits);
        plat::File *out = files.CreateForWriting(Name("out").c_str(), CreateMode::NewOnly, bits);
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(files.Commit(out));
        ASSERT_TRUE(files.Close(out));
        EXPECT_EQ(nativefs::IsOwnerOnly(At("out")), (bits & 077) == 0);
        fs::remove(At("out"));
    }
}

// A folder made from an owner's alone is too; from any other, it takes what
// its parent gives. (What it passes on to files made in it, wine does not
// apply: that is left to Windows itself.)
TEST_F(Win32Files, MakeFolderIsItsOwnersAloneOnlyWhenAsked) {
    for (const std::uint32_t bits : {0700u, 0755u}) {
        SCOPED_TRACE(bits);
        ASSERT_TRUE(files.MakeFolder(Name("d").c_str(), bits));
        EXPECT_TRUE(fs::is_directory(At("d")));
        EXPECT_EQ(nativefs::IsOwnerOnly(At("d")), (bits & 077) == 0);
        plat::File *out = files.CreateForWriting(Name("d\\in").c_str(), CreateMode::NewOnly, 0600);
        ASSERT_NE(out, nullptr) << "the owner may make files in it";
        ASSERT_TRUE(files.Commit(out));
        ASSERT_TRUE(files.Close(out));
        fs::remove_all(At("d"));
    }
    ASSERT_TRUE(files.MakeFolder(Name("d").c_str(), 0755));
    EXPECT_TRUE(files.MakeFolder(Name("d").c_str(), 0755)) << "already there";
    std::ofstream(At("f")) << "x";
    EXPECT_FALSE(files.MakeFolder(Name("f").c_str(), 0755));
    EXPECT_FALSE(files.MakeFolder(Name("none\\d").c_str(), 0755));
}

// While a file is read, no program can write to it (every open of Nocturo's
// shares read access only); what can still change are its times and
// attributes. Any change makes what was read a mix of two files, so the read
// that reaches the end fails, and every read after it.
TEST_F(Win32Files, AReadThatReachesTheEndOfAChangedFileFails) {
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> change; // null: left alone
    };
    const Case cases[] = {
        {"left alone", nullptr},
        {"its modification time moved",
         [](const fs::path &path) { EXPECT_TRUE(nativefs::MoveModificationTime(path, 10000000)); }},
        {"its modification time set again to what it was",
         [](const fs::path &path) { EXPECT_TRUE(nativefs::MoveModificationTime(path, 0)); }},
        {"made hidden",
         [](const fs::path &path) {
             LetTheClockMove();
             EXPECT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
         }},
    };
    // Several of the backend's buffers, so that the change comes between
    // two reads of the system's.
    const std::string data = RandomBytes(2 * plat::win32::kBufferSize + 12345, 5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Put(At("in"), data);
        plat::File *in = files.OpenForReading(Name("in").c_str());
        ASSERT_NE(in, nullptr);
        const HANDLE writer = CreateFileW(At("in").c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "another program writes to the file";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

        std::string back(data.size() + 1, '\0');
        std::size_t total = 0;
        std::uint32_t delivered = 0;
        ASSERT_TRUE(files.Read(in, back.data(), 1000, &delivered));
        total += delivered;
        if (c.change != nullptr)
            c.change(At("in"));
        bool ok = true;
        do {
            const auto piece =
                static_cast<std::uint32_t>(std::min<std::size_t>(65536, back.size() - total));
            ok = files.Read(in, back.data() + total, piece, &delivered);
            total += delivered;
        } while (ok && delivered != 0);
        EXPECT_EQ(back.substr(0, total), data.substr(0, total)) << "what arrived is the file's";
        if (c.change == nullptr) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(total, data.size());
            EXPECT_EQ(ReasonOf(files), u"");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(ReasonOf(files), kChanged);
            EXPECT_FALSE(files.Read(in, back.data(), 16, &delivered)) << "nor any read after it";
            EXPECT_EQ(ReasonOf(files), kChanged);
        }
        EXPECT_TRUE(files.Close(in));
        (void)SetFileAttributesW(At("in").c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove(At("in"));
    }
}

// An output cannot be made over a file that another job has open, and says
// so rather than naming the sharing violation or "exists"; other refusals
// keep the system's words. Nothing is left behind either way.
TEST_F(Win32Files, OutputOverAFileAnotherJobHoldsSaysSo) {
    enum class Holder { Nobody, Reader, ReadOnly };
    struct Case {
        const char *what;
        Holder holder;
        CreateMode mode;
        std::u16string reason; // empty: the output is made
    };
    const Case cases[] = {
        {"nobody holds it, new only", Holder::Nobody, CreateMode::NewOnly,
         Words(ERROR_FILE_EXISTS)},
        {"nobody holds it, replacing", Holder::Nobody, CreateMode::ReplaceExisting, u""},
        {"another job reads it, new only", Holder::Reader, CreateMode::NewOnly, kHeld},
        {"another job reads it, replacing", Holder::Reader, CreateMode::ReplaceExisting, kHeld},
        {"read-only, replacing", Holder::ReadOnly, CreateMode::ReplaceExisting,
         Words(ERROR_ACCESS_DENIED)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Put(At("a"), "theirs");
        plat::File *held = nullptr;
        if (c.holder == Holder::Reader) {
            held = files.OpenForReading(Name("a").c_str());
            ASSERT_NE(held, nullptr);
        }
        if (c.holder == Holder::ReadOnly) {
            ASSERT_TRUE(SetFileAttributesW(At("a").c_str(), FILE_ATTRIBUTE_READONLY));
        }
        plat::File *out = files.CreateForWriting(Name("a").c_str(), c.mode, 0666);
        if (c.reason.empty()) {
            EXPECT_NE(out, nullptr);
        } else {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(ReasonOf(files), c.reason);
        }
        if (out != nullptr) {
            EXPECT_TRUE(files.Close(out));
        }
        if (held != nullptr) {
            EXPECT_TRUE(files.Close(held));
        }
        EXPECT_EQ(Contents(At("a")), "theirs");
        EXPECT_EQ(Listing(), std::vector<std::string>{"a"});
        (void)SetFileAttributesW(At("a").c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove(At("a"));
    }
}

// An output is written under a hidden name of its kind beside its own and
// held open from its making to its name, so that no Tidy can take it for a
// killed job's leftover: the system refuses to delete it. Only Commit gives
// it its name, never over a name taken meanwhile unless it replaces; closed
// without one it leaves nothing.
TEST_F(Win32Files, OutputIsHeldUnderAHiddenNameOfItsKindUntilItIsNamed) {
    struct Case {
        const char *what;
        CreateMode mode;
        const char *before;    // what the name holds first, null for nothing
        const char *meanwhile; // what takes the name before Commit, null for nothing
        bool commit;
        std::u16string refused; // why Commit fails, empty when it names the output
        const char *left;       // what the name holds in the end, null for nothing
    };
    const Case cases[] = {
        {"new, committed", CreateMode::NewOnly, nullptr, nullptr, true, u"", "output"},
        {"new, closed unnamed", CreateMode::NewOnly, nullptr, nullptr, false, u"", nullptr},
        {"new, its name taken meanwhile", CreateMode::NewOnly, nullptr, "taken", true,
         Words(ERROR_ALREADY_EXISTS), "taken"},
        {"replacing, committed", CreateMode::ReplaceExisting, "old", nullptr, true, u"", "output"},
        {"replacing, closed unnamed", CreateMode::ReplaceExisting, "old", nullptr, false, u"",
         "old"},
    };
    const std::regex temporary(R"(\.nocturo-output-[0-9a-f]{12}\.tmp)");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before != nullptr)
            Put(At("out"), c.before);
        plat::File *out = files.CreateForWriting(Name("out").c_str(), c.mode, 0666);
        ASSERT_NE(out, nullptr);
        std::vector<std::string> made = Listing();
        made.erase(std::remove(made.begin(), made.end(), "out"), made.end());
        ASSERT_EQ(made.size(), 1u) << "one temporary beside the name";
        EXPECT_TRUE(std::regex_match(made[0], temporary)) << made[0];
        EXPECT_NE(GetFileAttributesW(At(made[0]).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
        EXPECT_FALSE(DeleteFileW(At(made[0]).c_str())) << "what a Tidy would do to it";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(Contents(At("out")), c.before != nullptr ? c.before : "");

        std::uint32_t stored = 0;
        ASSERT_TRUE(files.Write(out, "output", 6, &stored));
        if (c.meanwhile != nullptr)
            Put(At("out"), c.meanwhile);
        if (c.commit) {
            EXPECT_EQ(files.Commit(out), c.refused.empty());
            EXPECT_EQ(ReasonOf(files), c.refused);
        }
        if (c.commit && c.refused.empty()) {
            EXPECT_EQ(Listing(), std::vector<std::string>{"out"}) << "named before Close";
            EXPECT_EQ(GetFileAttributesW(At("out").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
        }
        EXPECT_TRUE(files.Close(out));
        EXPECT_EQ(Listing(),
                  c.left != nullptr ? std::vector<std::string>{"out"} : std::vector<std::string>{});
        if (c.left != nullptr) {
            EXPECT_EQ(Contents(At("out")), c.left);
        }
        fs::remove(At("out"));
    }
    EXPECT_TRUE(files.SettleNames());
}

// What killed jobs left in a folder, their unfinished outputs, the first
// Tidy there removes: once per folder and process, sparing a living job's
// output and whatever else only looks like one.
TEST_F(Win32Files, TidyRemovesWhatKilledJobsLeftOncePerFolder) {
    const std::string left[] = {".nocturo-output-0123456789ab.tmp",
                                ".nocturo-output-fedcba987654.tmp"};
    for (const std::string &name : left)
        Put(At(name), "half of an output");
    ASSERT_TRUE(SetFileAttributesW(At(left[1]).c_str(), FILE_ATTRIBUTE_HIDDEN));
    Put(At(".nocturo-output-0123456789ab.txt"), "not ours");
    fs::create_directory(At(".nocturo-output-folder.tmp"));
    Put(At("a"), "data");
    plat::File *living = files.CreateForWriting(Name("b").c_str(), CreateMode::NewOnly, 0666);
    ASSERT_NE(living, nullptr);
    const std::vector<std::string> spared = Listing();
    ASSERT_EQ(spared.size(), 6u);

    plat::Tidied tidied;
    files.Tidy(Name("a").c_str(), &tidied);
    EXPECT_EQ(tidied.outputsRemoved, 2u);
    EXPECT_EQ(tidied.originalsRemoved + tidied.originalsRestored + tidied.originalsKept, 0u);
    EXPECT_EQ(tidied.kept[0], u'\0');
    std::vector<std::string> expected = spared;
    for (const std::string &name : left)
        expected.erase(std::find(expected.begin(), expected.end(), name));
    EXPECT_EQ(Listing(), expected);
    EXPECT_EQ(ReasonOf(files), u"");

    // Once per folder: a leftover that turns up later stays for the next
    // process, whatever file of the folder is named.
    Put(At(left[0]), "a later leftover");
    plat::Tidied again;
    files.Tidy(Name("c").c_str(), &again);
    EXPECT_EQ(again.outputsRemoved, 0u);
    EXPECT_TRUE(fs::exists(At(left[0])));
    // Another folder is another folder.
    fs::create_directory(At("sub"));
    Put(At("sub") / left[0], "half of an output");
    plat::Tidied below;
    files.Tidy(Name("sub\\x").c_str(), &below);
    EXPECT_EQ(below.outputsRemoved, 1u);
    EXPECT_TRUE(fs::is_empty(At("sub")));

    // The living job never noticed.
    std::uint32_t stored = 0;
    ASSERT_TRUE(files.Write(living, "whole", 5, &stored));
    ASSERT_TRUE(files.Commit(living));
    ASSERT_TRUE(files.Close(living));
    EXPECT_EQ(Contents(At("b")), "whole");
}

} // namespace
