// SPDX-License-Identifier: MIT
// Wildcards in operands, which Windows leaves to each program. Names are
// matched here rather than by the file system, whose matching tries each
// name's short 8.3 form as well: "*.noc" would take "notes.nocx" by its
// "NOTES~1.NOC".
#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "nocturo/term.h"

namespace plat::term {
namespace {

constexpr std::u16string_view kWildcards = u"*?";

LPCWSTR Native(const std::u16string &text) {
    return reinterpret_cast<LPCWSTR>(text.c_str());
}

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// Where wildcards may begin: past "\\?\" and "\\.\", whose '?' and '.' say
// how the rest of the name is read.
std::size_t PrefixLength(std::u16string_view path) {
    const bool prefixed = path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
                          (path[2] == u'?' || path[2] == u'.') && IsSeparator(path[3]);
    return prefixed ? 4 : 0;
}

// The units of the character at text[at]: a surrogate pair is one
// character, which one '?' takes.
std::size_t CharacterLength(std::u16string_view text, std::size_t at) {
    const bool pair = at + 1 < text.size() && text[at] >= 0xD800 && text[at] <= 0xDBFF &&
                      text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF;
    return pair ? 2 : 1;
}

// CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN, case ignored as the file
// system ignores it.
int CompareNames(std::u16string_view a, std::u16string_view b) {
    return CompareStringOrdinal(reinterpret_cast<LPCWCH>(a.data()), static_cast<int>(a.size()),
                                reinterpret_cast<LPCWCH>(b.data()), static_cast<int>(b.size()),
                                TRUE);
}

// '*' takes any run of characters, '?' one character.
bool Matches(std::u16string_view pattern, std::u16string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t afterStar = std::u16string_view::npos; // in pattern
    std::size_t starTook = 0;                          // where the last '*' stops in name
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            afterStar = ++p;
            starTook = n;
            continue;
        }
        const std::size_t length = CharacterLength(name, n);
        if (p < pattern.size()) {
            const std::size_t patternLength = pattern[p] == u'?' ? 0 : CharacterLength(pattern, p);
            if (patternLength == 0 || CompareNames(pattern.substr(p, patternLength),
                                                   name.substr(n, length)) == CSTR_EQUAL) {
                p += patternLength == 0 ? 1 : patternLength;
                n += length;
                continue;
            }
        }
        if (afterStar == std::u16string_view::npos)
            return false;
        // The last '*' takes one character more, and the rest tries again.
        starTook += CharacterLength(name, starTook);
        n = starTook;
        p = afterStar;
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// As dir reads a pattern, a last ".*" also takes a name with no extension:
// "*.*" is every name, "notes.*" takes "notes".
bool Takes(std::u16string_view pattern, std::u16string_view name) {
    if (Matches(pattern, name))
        return true;
    return pattern.ends_with(u".*") && name.find(u'.') == std::u16string_view::npos &&
           Matches(pattern.substr(0, pattern.size() - 2), name);
}

struct Entry {
    std::u16string name;
    bool folder = false;
};

// What pattern takes in folder (as typed, ready for a name to follow: "" for
// the current folder, "C:" for drive C's), in dir's order. Hidden and system
// files are left out, as dir leaves them out: Explorer keeps desktop.ini and
// Thumbs.db in folders, unseen.
std::vector<Entry> Matching(const std::u16string &folder, std::u16string_view pattern) {
    std::vector<Entry> found;
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileExW(Native(folder + u"*"), FindExInfoBasic, &entry,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    constexpr DWORD kUnseen = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    do {
        const std::u16string_view name(reinterpret_cast<const char16_t *>(entry.cFileName));
        if (name != u"." && name != u".." && (entry.dwFileAttributes & kUnseen) == 0 &&
            Takes(pattern, name))
            found.push_back(
                {std::u16string(name), (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    // Names that differ only in case (a case-sensitive folder has them) in
    // one order all the same.
    std::sort(found.begin(), found.end(), [](const Entry &a, const Entry &b) {
        const int order = CompareNames(a.name, b.name);
        return order != CSTR_EQUAL ? order == CSTR_LESS_THAN : a.name < b.name;
    });
    return found;
}

// Where the component holding path[at] begins: after the separator before
// it, or after a drive's colon ("C:*.noc").
std::size_t ComponentStart(std::u16string_view path, std::size_t at) {
    for (std::size_t i = at; i > 0; --i) {
        if (IsSeparator(path[i - 1]))
            return i;
    }
    return path.size() > 1 && path[1] == u':' && at >= 2 ? 2 : 0;
}

// Adds to found every name path stands for once the wildcards from path[from]
// on take what they match, a component at a time, folder by folder.
void Expand(const std::u16string &path, std::size_t from, std::vector<std::u16string> *found) {
    const std::size_t wildcard = path.find_first_of(kWildcards, from);
    if (wildcard == std::u16string::npos) {
        // What follows the last wildcard has to be there as well.
        if (GetFileAttributesW(Native(path)) != INVALID_FILE_ATTRIBUTES)
            found->push_back(path);
        return;
    }
    const std::size_t start = ComponentStart(path, wildcard);
    std::size_t end = wildcard;
    while (end < path.size() && !IsSeparator(path[end]))
        ++end;
    const std::u16string folder = path.substr(0, start);
    const std::u16string rest = path.substr(end);
    for (const Entry &entry :
         Matching(folder, std::u16string_view(path).substr(start, end - start))) {
        if (rest.empty())
            found->push_back(folder + entry.name);
        else if (entry.folder)
            Expand(folder + entry.name + rest, start + entry.name.size(), found);
    }
}

} // namespace

std::vector<std::string> ExpandWildcards(const std::vector<std::string> &operands) {
    std::vector<std::string> expanded;
    for (const std::string &operand : operands) {
        std::u16string path;
        std::vector<std::u16string> found;
        if (FromUtf8(operand, &path)) {
            const std::size_t from = PrefixLength(path);
            if (path.find_first_of(kWildcards, from) != std::u16string::npos)
                Expand(path, from, &found);
        }
        if (found.empty())
            expanded.push_back(operand);
        for (const std::u16string &name : found)
            expanded.push_back(Utf8(name));
    }
    return expanded;
}

} // namespace plat::term
