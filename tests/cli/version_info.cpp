// SPDX-License-Identifier: MIT
// A program's version information as Windows reads it for Explorer's
// properties, held to what it should say:
//   nocturo_version_info FILE KEY=VALUE...
// KEY names a string of the file's first translation ("OriginalFilename"),
// or is FILEVERSION for the fixed part's four numbers ("1.2.0.0"). Exits 0
// when every KEY says its VALUE.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Narrow(const std::wstring &text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    (void)WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

// The value of key in block, or nothing when the file has no such entry.
std::wstring Value(const std::vector<unsigned char> &block, const std::wstring &key) {
    if (key == L"FILEVERSION") {
        VS_FIXEDFILEINFO *fixed = nullptr;
        UINT size = 0;
        if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &size) ||
            size < sizeof *fixed)
            return {};
        return std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
               std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
               std::to_wstring(HIWORD(fixed->dwFileVersionLS)) + L"." +
               std::to_wstring(LOWORD(fixed->dwFileVersionLS));
    }
    WORD *translation = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void **>(&translation), &size) ||
        size < 2 * sizeof(WORD))
        return {};
    wchar_t table[16];
    (void)swprintf(table, 16, L"%04x%04x", translation[0], translation[1]);
    wchar_t *text = nullptr;
    const std::wstring path = L"\\StringFileInfo\\" + std::wstring(table) + L"\\" + key;
    if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void **>(&text), &size) ||
        size == 0)
        return {};
    return text;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc < 3) {
        std::fputs("usage: nocturo_version_info FILE KEY=VALUE...\n", stderr);
        return 2;
    }
    const DWORD size = GetFileVersionInfoSizeW(argv[1], nullptr);
    std::vector<unsigned char> block(size);
    if (size == 0 || !GetFileVersionInfoW(argv[1], 0, size, block.data())) {
        std::printf("FAIL: %s has no version information\n", Narrow(argv[1]).c_str());
        return 1;
    }
    int failures = 0;
    for (int i = 2; i < argc; ++i) {
        const std::wstring pair = argv[i];
        const std::size_t equals = pair.find(L'=');
        const std::wstring key = pair.substr(0, equals);
        const std::wstring expected = equals == std::wstring::npos ? L"" : pair.substr(equals + 1);
        const std::wstring found = Value(block, key);
        if (found != expected) {
            std::printf("FAIL: %s: %s is '%s', expected '%s'\n", Narrow(argv[1]).c_str(),
                        Narrow(key).c_str(), Narrow(found).c_str(), Narrow(expected).c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
