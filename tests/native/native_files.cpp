// SPDX-License-Identifier: MIT
#include "native_files.h"

#include <cstdint>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>

#include "nocturo/win32.h"
#else
#include <sys/stat.h>

#include "nocturo/posix.h"
#endif

namespace nativefs {

namespace fs = std::filesystem;

fs::path NewScratchFolder() {
    std::error_code error;
    const fs::path temp = fs::temp_directory_path(error);
    if (error)
        return {};
    std::random_device entropy;
    std::mt19937 pick(entropy());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = temp / ("nocturo-test-" + std::to_string(pick()));
        if (fs::create_directory(candidate, error))
            return candidate;
    }
    return {};
}

#ifdef _WIN32

plat::Files &RealFiles() {
    return plat::win32::RealFiles();
}

std::u16string Wide(const fs::path &path) {
    const std::wstring &native = path.native();
    return {native.begin(), native.end()};
}

// Every entry that grants anything names this user or the system itself,
// which Windows always lets in; entries the folder passed on, for Users or
// Everyone, would show here too.
bool IsOwnerOnly(const fs::path &path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ACL *acl = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    HANDLE token = nullptr;
    unsigned char user[256];
    DWORD size = 0;
    unsigned char system[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof system;
    bool userFound = false;
    bool othersFound = acl == nullptr; // no list at all lets everybody in
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
        GetTokenInformation(token, TokenUser, user, sizeof user, &size) &&
        CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize)) {
        const PSID self = reinterpret_cast<TOKEN_USER *>(user)->User.Sid;
        for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
            ACCESS_ALLOWED_ACE *entry = nullptr;
            if (!GetAce(acl, i, reinterpret_cast<void **>(&entry)) ||
                entry->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
                continue;
            if (EqualSid(self, &entry->SidStart))
                userFound = true;
            else if (!EqualSid(system, &entry->SidStart))
                othersFound = true;
        }
    }
    if (token != nullptr)
        CloseHandle(token);
    LocalFree(descriptor);
    return userFound && !othersFound;
}

// A protected list with one entry, for this user: a private file. Handed
// over as a whole descriptor that says it is protected: wine's
// SetNamedSecurityInfoW adds the entries the folder passes on to a file whose
// list was not protected before, whatever it is told.
bool MakeOwnerOnly(const fs::path &path) {
    HANDLE token = nullptr;
    unsigned char user[256];
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    const bool got = GetTokenInformation(token, TokenUser, user, sizeof user, &size);
    CloseHandle(token);
    if (!got)
        return false;
    const PSID self = reinterpret_cast<TOKEN_USER *>(user)->User.Sid;
    unsigned char list[512];
    auto *acl = reinterpret_cast<ACL *>(list);
    if (!InitializeAcl(acl, sizeof list, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, self))
        return false;
    SECURITY_DESCRIPTOR descriptor;
    return InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
           SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) &&
           SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, &descriptor) &&
           IsOwnerOnly(path);
}

bool MoveModificationTime(const fs::path &path, std::int64_t ticks) {
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // Times are stamped from a clock that moves in steps (16 ms on Windows,
    // Linux's own under wine): a change in the step of the last one would
    // leave the change time where it was. So the clock first moves on.
    FILE_BASIC_INFO basic;
    bool moved = GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0;
    for (int wait = 0; moved && wait < 100; ++wait) {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        const auto at = static_cast<std::int64_t>(
            static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime);
        if (at > basic.ChangeTime.QuadPart + 200000)
            break;
        Sleep(5);
    }
    FILETIME modified;
    moved = moved && GetFileTime(handle, nullptr, nullptr, &modified) != 0;
    if (moved) {
        ULARGE_INTEGER time{};
        time.LowPart = modified.dwLowDateTime;
        time.HighPart = modified.dwHighDateTime;
        time.QuadPart += static_cast<std::uint64_t>(ticks);
        modified.dwLowDateTime = time.LowPart;
        modified.dwHighDateTime = time.HighPart;
        moved = SetFileTime(handle, nullptr, nullptr, &modified) != 0;
    }
    CloseHandle(handle);
    return moved;
}

#else

plat::Files &RealFiles() {
    return plat::posix::RealFiles();
}

std::u16string Wide(const fs::path &path) {
    std::u16string wide;
    return plat::FromUtf8(path.string(), &wide) ? wide : std::u16string();
}

bool IsOwnerOnly(const fs::path &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & 07777) == 0600;
}

#endif

} // namespace nativefs
