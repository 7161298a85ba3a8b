// SPDX-License-Identifier: MIT
// Arbitrary bytes as a container, restored by the file job in a private
// folder. Beyond what the sanitizers catch, the run must write nowhere but
// under the name it reports, must leave nothing behind when it does not
// report one, and must not let a stored path that is not absolute here lead
// out of the container's folder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "nocturo/filejob.h"
#include "nocturo/posix.h"
#include "nocturo/services.h"
#include "private_folder.h"

namespace {

namespace fs = std::filesystem;

fs::path folder;
std::u16string containerName;
// The header of the run's container holds a path absolute on this system.
bool storedIsNative = false;

[[noreturn]] void Violation(const char *what, const std::string &path) {
    std::fprintf(stderr, "file job fuzz: %s: %s\n", what, path.c_str());
    std::abort();
}

std::string Narrow(const char16_t *path) {
    std::string name;
    if (!plat::posix::ToUtf8(path, &name))
        return {};
    return name;
}

// Whether a name, relative names taken from the folder (the working
// directory), stays inside the folder.
bool Inside(const std::string &name) {
    if (name.empty())
        return false;
    const fs::path resolved = fs::path(name).is_absolute() ? fs::path(name) : folder / name;
    const fs::path normal = resolved.lexically_normal();
    const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), normal.begin());
    return end == folder.end() && rest != normal.end();
}

// The real file system, with every write kept to the folder.
class Confined final : public plat::ForwardingFiles {
  public:
    Confined() : ForwardingFiles(plat::posix::RealFiles()) {}

    std::set<std::string> created;

    plat::File *OpenExistingForWriting(const char16_t *path) override {
        // A header may name any file at all; outside the folder there is
        // simply nothing to find.
        return Inside(Narrow(path)) ? Parent().OpenExistingForWriting(path) : nullptr;
    }
    plat::File *CreateForWriting(const char16_t *path, plat::CreateMode mode,
                                 std::uint32_t permissions) override {
        const std::string name = Narrow(path);
        // A stored path not absolute here restores beside the container; a
        // name with no UTF-8 form cannot be created anywhere.
        if (!name.empty() && !Inside(name) && !storedIsNative)
            Violation("a foreign stored path led out of the container's folder", name);
        if (!Inside(name))
            return nullptr; // as if the folder were all this process may write
        if (mode != plat::CreateMode::NewOnly)
            Violation("replacing without the picker's consent", name);
        plat::File *file = Parent().CreateForWriting(path, mode, permissions);
        if (file != nullptr)
            created.insert(fs::path(name).is_absolute() ? name : (folder / name).string());
        return file;
    }
    bool Delete(const char16_t *path) override {
        const std::string name = Narrow(path);
        const std::string full = fs::path(name).is_absolute() ? name : (folder / name).string();
        if (created.count(full) == 0)
            Violation("deleting a file the run did not create", name);
        return Parent().Delete(path);
    }
    // A kill leaves nothing in the fuzzer's folder: there is nothing to finish.
    void Tidy(const char16_t *, plat::Tidied *) override {}
    plat::RemovalResult RemoveIfUnchanged(const char16_t *path, const plat::FileIdentity &,
                                          plat::RemovalNote *) override {
        Violation("restoring removes nothing", Narrow(path));
    }
};

// Says No to replacing (the picker is cancelled) and Yes to the viewer, so
// a finished run reports the name it wrote.
class Answering final : public plat::Ui {
  public:
    std::u16string reported;
    bool finished = false;

    int ShowBox(plat::Window, const char16_t *text, const char16_t *, std::uint32_t) override {
        if (std::u16string(text) == u"Launch default viewer ?") {
            finished = true;
            return plat::kAnswerYes;
        }
        return plat::kAnswerOk;
    }
    bool PickFileToSave(plat::PickerRequest &) override { return false; }
    bool PickFileToOpen(plat::PickerRequest &) override { return false; }
    bool OpenWithDefaultHandler(const plat::ShellOpenRequest &request) override {
        reported = request.file;
        return false;
    }
    void Progress(plat::Window, std::uint64_t, std::uint64_t) override {}
};

Confined confined;
Answering answering;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    folder = fuzzing::MakePrivateFolder();
    if (!plat::FromUtf8((folder / "in.noc").string(), &containerName))
        std::abort();
    (void)plat::Install(plat::Services{&confined, &answering, nullptr});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    {
        std::ofstream out(folder / "in.noc", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    confined.created.clear();
    answering.reported.clear();
    answering.finished = false;

    storedIsNative = size >= 6 && data[4] == '/' && data[5] == 0;

    // As a script restores: a foreign name goes beside the container unasked.
    noc::FileJobOptions options;
    options.confirmPlace = false;
    char password[256] = "fuzz";
    noc::RunFileJob(plat::Window{1}, 1, containerName.c_str(), password, options);

    // A run that got as far as the key leaves no trace of the password.
    if (answering.finished) {
        for (const char c : password) {
            if (c != 0)
                Violation("password left after the run", "");
        }
    }
    // What the folder holds now: the container, and the reported output
    // when the run finished, nothing else.
    std::string reported;
    if (answering.finished) {
        reported = Narrow(answering.reported.c_str());
        if (!fs::path(reported).is_absolute())
            reported = (folder / reported).string();
        if (!fs::exists(reported))
            Violation("reported output missing", reported);
    }
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().string();
        if (name == (folder / "in.noc").string() || entry.is_directory())
            continue;
        if (!answering.finished ||
            fs::path(name).lexically_normal() != fs::path(reported).lexically_normal())
            Violation("file left behind", name);
    }
    for (const auto &entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != "in.noc")
            fs::remove_all(entry.path());
    }
    return 0;
}
