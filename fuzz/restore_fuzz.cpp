// SPDX-License-Identifier: MIT
// Arbitrary stored paths, containers and folders through the mapping that
// decides where a container restores. Whatever the header says, the file
// lands where the rules put it: a path absolute here exactly as stored, any
// other beside the container (or in the caller's folder) under its last
// component, which names a file and cannot climb out, even once turned into
// the bytes the system is given.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "nocturo/posix.h"
#include "nocturo/restore.h"
#include "nocturo/services.h"

namespace {

[[noreturn]] void Violation(const char *what, const std::u16string &stored) {
    std::string shown;
    (void)plat::posix::ToUtf8(stored, &shown, plat::posix::LoneSurrogate::Replace);
    std::fprintf(stderr, "restore fuzz: %s (stored path '%s')\n", what, shown.c_str());
    std::abort();
}

bool IsForeignSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

bool IsLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// The input as three texts of UTF-16 units, each ended by a zero unit (or
// by the end of the input), as a header or a caller would hand them over.
std::u16string Field(const std::uint8_t *&data, std::size_t &size) {
    std::u16string text;
    while (size >= 2) {
        const auto unit = static_cast<char16_t>(data[0] | (data[1] << 8));
        data += 2, size -= 2;
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

// The part of a folder path up to its last '/', included.
std::u16string FolderPart(const std::u16string &path) {
    const std::size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

void Check(const std::u16string &stored, const std::u16string &container,
           const std::u16string &folder, noc::RestorePlace place) {
    char16_t name[noc::kNameCapacity + 8];
    for (char16_t &c : name)
        c = u'#'; // nothing past the terminator may be taken for the name
    noc::StoredPathKind kind = noc::StoredPathKind::Relative;
    const noc::RestoreNameResult result = noc::SettleRestoreName(
        stored.c_str(), container.c_str(), place,
        place == noc::RestorePlace::IntoFolder ? folder.c_str() : nullptr, name, &kind);

    // How the path reads here, said by its first characters alone.
    const bool native = stored[0] == u'/';
    if (native != (kind == noc::StoredPathKind::Native))
        Violation("a path absolute here and a foreign one told apart wrongly", stored);
    if (stored[0] == u'\\' && kind != noc::StoredPathKind::Device &&
        kind != noc::StoredPathKind::Network)
        Violation("a device path not taken as one", stored);
    if (!native && IsLetter(stored[0]) && stored.size() >= 2 && stored[1] == u':' &&
        kind != noc::StoredPathKind::Drive)
        Violation("a drive path not taken as one", stored);

    // The last component, as the kind's separators end it.
    std::size_t start = kind == noc::StoredPathKind::Drive ? 2 : 0;
    for (std::size_t i = start; i < stored.size(); ++i)
        if (native ? stored[i] == u'/' : IsForeignSeparator(stored[i]))
            start = i + 1;
    const std::u16string component = stored.substr(start);
    const bool namesAFile = !component.empty() && component != u"." && component != u"..";

    const bool asStored = place == noc::RestorePlace::ByKind && native;
    std::u16string expected;
    if (asStored) {
        expected = stored;
    } else if (place == noc::RestorePlace::IntoFolder) {
        expected = folder;
        if (!folder.empty() && folder.back() != u'/')
            expected += u'/';
        expected += component;
    } else {
        expected = FolderPart(container) + component;
    }

    if (result != noc::RestoreNameResult::Ok) {
        if (name[0] != 0)
            Violation("a refused name left in the buffer", stored);
        if ((result == noc::RestoreNameResult::NoFileName) == namesAFile)
            Violation("no file name said of a component that names one, or the reverse", stored);
        if (result == noc::RestoreNameResult::TooLong && expected.size() <= noc::kMaxPathLength)
            Violation("a name that fits called too long", stored);
        return;
    }
    if (!namesAFile)
        Violation("a component that names no file accepted", stored);
    std::size_t length = 0;
    while (length < noc::kNameCapacity && name[length] != 0)
        ++length;
    if (length > noc::kMaxPathLength)
        Violation("a name past the buffer's capacity", stored);
    if (std::u16string(name, length) != expected)
        Violation("restored somewhere the rules do not lead", stored);
    if (asStored)
        return;

    // What the system is given: the component's bytes must stay one name
    // in the folder, however its escapes turn into bytes.
    std::string bytes;
    if (!plat::posix::ToUtf8(component, &bytes, plat::posix::LoneSurrogate::Escape))
        return; // no name on this system: nothing can be created under it
    if (bytes.find('/') != std::string::npos || bytes.find('\0') != std::string::npos ||
        bytes == "." || bytes == "..")
        Violation("a component that leaves its folder once in bytes", stored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    (void)plat::Install(plat::Services{&plat::posix::RealFiles(), nullptr, nullptr});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t choice = data[0];
    ++data, --size;
    const std::u16string stored = Field(data, size);
    std::u16string container = Field(data, size);
    const std::u16string folder = Field(data, size);
    if (stored.empty() || stored.size() > noc::kMaxPathLength)
        return 0; // a header with such a path is refused before it gets here
    // The job hands over the container's full path.
    if (container.empty() || container[0] != u'/')
        container.insert(0, u"/tmp/");
    if (container.size() > noc::kMaxPathLength || folder.size() > noc::kMaxPathLength)
        return 0;
    constexpr noc::RestorePlace kPlaces[] = {noc::RestorePlace::ByKind, noc::RestorePlace::Beside,
                                             noc::RestorePlace::IntoFolder};
    Check(stored, container, folder, kPlaces[choice % 3]);
    return 0;
}
