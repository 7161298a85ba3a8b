// SPDX-License-Identifier: MIT
// Arbitrary files, names, passwords and stored paths, encrypted by the file
// job in a private folder and restored again. A run that is not refused
// leaves beside the input one container under the input's name and ".noc":
// PathLength, then the recorded path in UTF-16LE, then a body exactly as
// long as the file, and restoring it with the same password gives the file
// back byte for byte, where the recorded path leads. A refused run leaves
// the input alone and nothing else.
//
// The input: a byte of choices, then three fields each led by its length
// in one byte (the password, the file's name on disk, a path to record
// instead of the file's own), then the file's contents.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nocturo/filejob.h"
#include "nocturo/posix.h"
#include "nocturo/services.h"
#include "private_folder.h"

namespace {

namespace fs = std::filesystem;

fs::path folder;

[[noreturn]] void Violation(const char *what) {
    std::fprintf(stderr, "encrypt fuzz: %s\n", what);
    std::abort();
}

std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        std::abort();
}

std::vector<std::string> Listing() {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

// A field's length, from the byte that leads it.
std::size_t Length(const std::uint8_t *&data, std::size_t &size, unsigned below) {
    if (size == 0)
        return 0;
    const std::size_t length = data[0] % below;
    ++data, --size;
    return length;
}

std::string Take(const std::uint8_t *&data, std::size_t &size, std::size_t count) {
    count = std::min(count, size);
    std::string field(reinterpret_cast<const char *>(data), count);
    data += count, size -= count;
    return field;
}

// Answers the closing question as told, everything else with OK; no
// picker is ever wanted, the folder being empty before each run.
class Answering final : public plat::Ui {
  public:
    bool removeOriginal = false;
    bool picked = false;

    int ShowBox(plat::Window, const char16_t *text, const char16_t *, std::uint32_t) override {
        if (std::u16string_view(text) == u"Encryption complete. Remove original file ?")
            return removeOriginal ? plat::kAnswerYes : plat::kAnswerNo;
        if (std::u16string_view(text) == u"Launch default viewer ?")
            return plat::kAnswerNo;
        return plat::kAnswerOk;
    }
    bool PickFileToSave(plat::PickerRequest &) override {
        picked = true;
        return false;
    }
    bool PickFileToOpen(plat::PickerRequest &) override { return false; }
    bool OpenWithDefaultHandler(const plat::ShellOpenRequest &) override { return false; }
    void Progress(plat::Window, std::uint64_t, std::uint64_t) override {}
};

Answering answering;

bool IsLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

std::string Narrow(const std::u16string &wide) {
    std::string bytes;
    if (!plat::posix::ToUtf8(wide, &bytes, plat::posix::LoneSurrogate::Escape))
        std::abort(); // the stored paths made here are text
    return bytes;
}

std::u16string Wide(const std::string &bytes) {
    std::u16string wide;
    (void)plat::FromUtf8(bytes, &wide);
    return wide;
}

// The header the format prescribes for path.
std::string Header(const std::u16string &path) {
    std::string header;
    const auto length = static_cast<std::uint32_t>(path.size());
    for (int shift = 0; shift < 32; shift += 8)
        header.push_back(static_cast<char>((length >> shift) & 0xFF));
    for (const char16_t unit : path) {
        header.push_back(static_cast<char>(unit & 0xFF));
        header.push_back(static_cast<char>(unit >> 8));
    }
    return header;
}

bool AllZero(const char *text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (text[i] != 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    folder = fuzzing::MakePrivateFolder();
    (void)plat::Install(plat::Services{&plat::posix::RealFiles(), &answering, nullptr});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t choices = data[0];
    ++data, --size;
    const std::size_t typedLength = Length(data, size, 128);
    const std::string typed = Take(data, size, typedLength);
    const std::size_t nameLength = Length(data, size, 64);
    const std::string nameField = Take(data, size, nameLength);
    const std::size_t storedLength = Length(data, size, 256);
    const std::string storedField = Take(data, size, storedLength);
    const std::string plain(reinterpret_cast<const char *>(data), size);

    // The password as the prompt hands it over: 8-bit text, at most 127
    // characters, in a buffer of the window's size.
    char password[129] = {};
    std::strncpy(password, typed.c_str(), 127);
    char again[129];
    std::memcpy(again, password, sizeof again);

    // Any bytes the system takes as one name in the folder.
    std::string name = nameField;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        name = "plain";
    const fs::path input = folder / name;
    WriteFile(input, plain);
    const std::u16string inputPath = Wide(input.native());
    const std::string containerName = input.native() + ".noc";

    // A path to record must be text, as the callers check it.
    std::u16string stored;
    const bool record = (choices & 1) != 0 && !storedField.empty() && plat::IsUtf8(storedField) &&
                        storedField.find('\0') == std::string::npos;
    if (record)
        stored = Wide(storedField);

    answering.removeOriginal = (choices & 2) != 0;
    answering.picked = false;
    noc::FileJobOptions options;
    options.confirmPlace = false;
    if (record)
        options.storedPath = stored.c_str();
    const noc::FileJobResult encrypted =
        noc::RunFileJob(plat::Window{1}, 0, inputPath.c_str(), password, options);
    if (answering.picked)
        Violation("a picker shown for a name nothing stands under");

    const std::u16string &recorded = record ? stored : inputPath;
    const bool fits = recorded.size() <= noc::kMaxSourcePathLength;
    switch (encrypted.outcome) {
    case noc::JobOutcome::Done:
        break;
    case noc::JobOutcome::WeakKey:
    case noc::JobOutcome::NameTooLong:
        if (encrypted.outcome == noc::JobOutcome::NameTooLong && fits)
            Violation("a path that fits refused as too long");
        if (encrypted.outcome == noc::JobOutcome::WeakKey && !AllZero(password, sizeof password))
            Violation("password left after the key was made");
        if (Listing() != std::vector<std::string>{name} || ReadFile(input) != plain)
            Violation("a refused run left something, or touched the input");
        if (encrypted.output[0] != 0)
            Violation("a refused run reports an output");
        fs::remove(input);
        return 0;
    default:
        Violation("encrypting failed on a sound file system");
    }
    if (!fits)
        Violation("a path too long to record accepted");
    if (!AllZero(password, sizeof password))
        Violation("password left after the run");
    if (Wide(containerName) != encrypted.output)
        Violation("the container is not named after its input");
    const std::string container = ReadFile(containerName);
    const std::string header = Header(recorded);
    if (container.size() != header.size() + plain.size() ||
        container.compare(0, header.size(), header) != 0)
        Violation("the container is not the header and a body as long as the file");
    if (answering.removeOriginal != encrypted.originalRemoved ||
        fs::exists(input) == answering.removeOriginal)
        Violation("the original kept or removed against the answer");

    // Restored where the recorded path leads: the input's own name, or,
    // for a path from another system, beside the container under its last
    // component. A path absolute here but not the input's could lead
    // anywhere on this machine, so that one goes under a name of ours.
    if (!answering.removeOriginal)
        fs::rename(input, folder / "kept.original");
    const bool foreign = record && stored[0] != u'/';
    std::u16string component;
    if (foreign) {
        std::size_t start = stored.size() >= 2 && IsLetter(stored[0]) && stored[1] == u':' ? 2 : 0;
        for (std::size_t i = start; i < stored.size(); ++i)
            if (stored[i] == u'\\' || stored[i] == u'/')
                start = i + 1;
        component = stored.substr(start);
    }
    const fs::path restored = !record   ? input
                              : foreign ? folder / Narrow(component)
                                        : folder / "restored";
    const std::u16string restoredName = Wide(restored.native());
    noc::FileJobOptions back;
    back.confirmPlace = false;
    back.check = noc::PasswordCheck::Skip;
    if (record && !foreign)
        back.outputName = restoredName.c_str();
    const std::vector<std::string> before = Listing();
    answering.picked = false;

    // What the run must come to, judged before it.
    noc::JobOutcome expected = noc::JobOutcome::Done;
    if (foreign && (component.empty() || component == u"." || component == u".."))
        expected = noc::JobOutcome::NoFileName;
    else if (restoredName.size() > noc::kMaxPathLength)
        expected = noc::JobOutcome::NameTooLong;
    else if (fs::exists(restored))
        expected = noc::JobOutcome::Aborted; // the picker proposing it is cancelled
    const noc::FileJobResult decrypted =
        noc::RunFileJob(plat::Window{1}, 1, Wide(containerName).c_str(), again, back);
    if (decrypted.outcome != expected) {
        std::fprintf(stderr, "encrypt fuzz: restoring ended with outcome %d, not %d\n",
                     static_cast<int>(decrypted.outcome), static_cast<int>(expected));
        Violation("restoring the container just made did not end as the rules say");
    }
    if (answering.picked != (expected == noc::JobOutcome::Aborted))
        Violation("the picker shown other than for a name something stands under");
    if (expected != noc::JobOutcome::Done) {
        if (Listing() != before || decrypted.output[0] != 0)
            Violation("a restore that did not happen left something");
    } else {
        if (restoredName != decrypted.output)
            Violation("restored under another name than the one it leads to");
        if (ReadFile(restored) != plain)
            Violation("the round trip changed the file");
    }

    for (const auto &entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path());
    return 0;
}
