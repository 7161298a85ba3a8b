// SPDX-License-Identifier: MIT
#include "nocturo/restore.h"
#include "nocturo/services.h"

#include <string>

namespace noc {
namespace {

// Every system the handheld's containers came from separates with one of
// these; neither can be part of a name there.
bool IsForeignSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

bool IsNativeSeparator(char16_t c) {
    for (const char16_t *s = plat::FilesInForce().NativeSeparators(); *s != 0; ++s)
        if (*s == c)
            return true;
    return false;
}

bool IsDriveLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

std::uint32_t Length(const char16_t *text) {
    std::uint32_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

// Where the folder part of a native path ends, its last separator
// included; 0 for a bare name.
std::uint32_t FolderLength(const char16_t *path) {
    std::uint32_t end = 0;
    for (std::uint32_t i = 0; path[i] != 0; ++i)
        if (IsNativeSeparator(path[i]))
            end = i + 1;
    return end;
}

// "." and ".." name folders, and the empty name nothing at all.
bool NamesAFile(const char16_t *component) {
    const std::uint32_t length = Length(component);
    if (length == 0)
        return false;
    if (component[0] == u'.' && (length == 1 || (length == 2 && component[1] == u'.')))
        return false;
    return true;
}

// Appends count characters of text to name at *at; false when the result
// would not fit kNameCapacity with its terminator.
bool Append(char16_t *name, std::uint32_t *at, const char16_t *text, std::uint32_t count) {
    if (*at + count > kMaxPathLength)
        return false;
    for (std::uint32_t i = 0; i < count; ++i)
        name[(*at)++] = text[i];
    name[*at] = 0;
    return true;
}

} // namespace

StoredPathKind ClassifyStoredPath(const char16_t *stored) {
    if (plat::FilesInForce().IsNativeAbsolute(stored))
        return StoredPathKind::Native;
    if (IsForeignSeparator(stored[0]) && IsForeignSeparator(stored[1]))
        return StoredPathKind::Network;
    if (stored[0] == u'\\')
        return StoredPathKind::Device;
    if (stored[0] == u'/')
        return StoredPathKind::Rooted;
    if (IsDriveLetter(stored[0]) && stored[1] == u':')
        return StoredPathKind::Drive;
    return StoredPathKind::Relative;
}

std::uint32_t LastComponentAt(const char16_t *stored, StoredPathKind kind) {
    const bool native = kind == StoredPathKind::Native;
    // "C:notes.txt" is notes.txt in the drive's current folder.
    std::uint32_t start = kind == StoredPathKind::Drive ? 2 : 0;
    for (std::uint32_t i = start; stored[i] != 0; ++i)
        if (native ? IsNativeSeparator(stored[i]) : IsForeignSeparator(stored[i]))
            start = i + 1;
    return start;
}

bool StoredPathNamesAFile(const char16_t *stored) {
    return NamesAFile(stored + LastComponentAt(stored, ClassifyStoredPath(stored)));
}

RestoreNameResult SettleRestoreName(const char16_t *stored, const char16_t *container,
                                    RestorePlace place, const char16_t *folder, char16_t *name,
                                    StoredPathKind *kind) {
    name[0] = 0;
    *kind = ClassifyStoredPath(stored);
    if (!StoredPathNamesAFile(stored))
        return RestoreNameResult::NoFileName;
    const char16_t *component = stored + LastComponentAt(stored, *kind);

    if (place == RestorePlace::ByKind)
        place = *kind == StoredPathKind::Native ? RestorePlace::ByKind : RestorePlace::Beside;
    std::uint32_t at = 0;
    bool fits = true;
    switch (place) {
    case RestorePlace::ByKind:
        fits = Append(name, &at, stored, Length(stored));
        break;
    case RestorePlace::Beside:
        fits = Append(name, &at, container, FolderLength(container)) &&
               Append(name, &at, component, Length(component));
        break;
    case RestorePlace::IntoFolder: {
        const std::uint32_t length = Length(folder);
        fits = Append(name, &at, folder, length) &&
               (length == 0 || IsNativeSeparator(folder[length - 1]) ||
                Append(name, &at, plat::FilesInForce().NativeSeparators(), 1)) &&
               Append(name, &at, component, Length(component));
        break;
    }
    }
    if (!fits) {
        name[0] = 0;
        return RestoreNameResult::TooLong;
    }
    return RestoreNameResult::Ok;
}

bool FolderOfExists(const char16_t *name) {
    const std::uint32_t length = FolderLength(name);
    if (length == 0)
        return true; // a bare name lives in the working folder
    char16_t folder[kNameCapacity] = {};
    std::uint32_t at = 0;
    return Append(folder, &at, name, length) && plat::FilesInForce().IsFolder(folder);
}

namespace {

// The folder part of a native path as its spelling names it: "." parts and
// doubled separators left out, the one separator this system writes between
// the rest.
std::u16string PlainFolder(const char16_t *path) {
    const std::uint32_t length = FolderLength(path);
    std::u16string folder;
    if (length > 0 && IsNativeSeparator(path[0]))
        folder += plat::FilesInForce().NativeSeparators()[0];
    std::u16string part;
    for (std::uint32_t i = 0; i < length; ++i) {
        if (!IsNativeSeparator(path[i])) {
            part += path[i];
            continue;
        }
        if (!part.empty() && part != u".")
            folder += part + plat::FilesInForce().NativeSeparators()[0];
        part.clear();
    }
    return folder;
}

} // namespace

bool InSameFolder(const char16_t *a, const char16_t *b) {
    return PlainFolder(a) == PlainFolder(b);
}

} // namespace noc
