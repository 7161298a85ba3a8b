// SPDX-License-Identifier: MIT
#include <windows.h>

#include <aclapi.h>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "nocturo/win32.h"

namespace plat {

// One open file: its handle and the buffer the job's pieces pass through.
// Reading, bytes start..end of the buffer are yet to be delivered; writing,
// end bytes wait to be written out.
struct File {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool writing = false;
    bool failed = false; // writing: a write-out failed, what was buffered is lost
    std::unique_ptr<unsigned char[]> buffer;
    std::size_t start = 0;
    std::size_t end = 0;
    // Reading: what the file was when it was opened.
    FileIdentity identity;
    // A created output: written under a temporary name in its folder, moved
    // to its own name by Commit, deleted by Close when it never was.
    std::wstring temporary;
    std::wstring target;
    bool replacing = false;
    bool committed = false;
};

namespace win32 {
namespace {

const wchar_t *Native(const char16_t *path) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return reinterpret_cast<const wchar_t *>(path);
}

bool Usable(const char16_t *path) {
    return path != nullptr && path[0] != 0;
}

// Only regular files on a disk: no console, pipe or device reached by a
// name such as CON or \\.\pipe\x, and no folder. One to be written must
// not be read-only, which an administrator's open would otherwise override
// on some systems.
bool IsRegularFile(HANDLE handle, bool writing) {
    BY_HANDLE_FILE_INFORMATION info;
    constexpr DWORD kRefused = FILE_ATTRIBUTE_DIRECTORY;
    const DWORD refused = writing ? kRefused | FILE_ATTRIBUTE_READONLY : kRefused;
    return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
           (info.dwFileAttributes & refused) == 0;
}

// A security descriptor whose only entry gives this process's user full
// access, protected from the entries the folder would pass on: the owner-only
// access of a restored file.
class OwnerOnly {
  public:
    bool Build() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return false;
        DWORD size = 0;
        (void)GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        user_.reset(new (std::nothrow) unsigned char[size]);
        const bool got =
            user_ != nullptr && GetTokenInformation(token, TokenUser, user_.get(), size, &size);
        CloseHandle(token);
        if (!got)
            return false;
        PSID sid = reinterpret_cast<TOKEN_USER *>(user_.get())->User.Sid;
        const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
        acl_.reset(new (std::nothrow) unsigned char[aclSize]);
        if (acl_ == nullptr)
            return false;
        auto *acl = reinterpret_cast<ACL *>(acl_.get());
        return InitializeAcl(acl, aclSize, ACL_REVISION) &&
               AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
               InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
               SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
               SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    }
    SECURITY_ATTRIBUTES *Attributes() {
        attributes_ = {sizeof attributes_, &descriptor_, FALSE};
        return &attributes_;
    }
    // Puts the same single entry on a file that exists already.
    bool Apply(HANDLE handle) {
        return SetSecurityInfo(handle, SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, reinterpret_cast<ACL *>(acl_.get()),
                               nullptr) == ERROR_SUCCESS;
    }

  private:
    std::unique_ptr<unsigned char[]> user_;
    std::unique_ptr<unsigned char[]> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

File *Adopt(HANDLE handle, bool writing) {
    auto *file = new (std::nothrow) File;
    if (file != nullptr)
        file->buffer.reset(new (std::nothrow) unsigned char[kBufferSize]);
    if (file == nullptr || file->buffer == nullptr) {
        delete file;
        CloseHandle(handle);
        return nullptr;
    }
    file->handle = handle;
    file->writing = writing;
    return file;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION &info) {
    FileIdentity identity;
    identity.device = info.dwVolumeSerialNumber;
    identity.object = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    identity.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    identity.modified = static_cast<std::int64_t>(
        static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
        info.ftLastWriteTime.dwLowDateTime);
    return identity;
}

// A name beside path that nothing holds yet: hidden, and recognisably ours.
std::wstring TemporaryBeside(const std::wstring &path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
    static unsigned counter = 0;
    const unsigned long long seed = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                                    GetTickCount64() ^ (++counter * 0x9E3779B97F4A7C15ull);
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring name = folder + L".nocturo-";
    for (int i = 0; i < 12; ++i)
        name += digits[(seed >> (4 * i)) & 0xF];
    return name + L".tmp";
}

// An existing regular file, opened sharing read access only.
File *OpenExisting(const char16_t *path, bool writing) {
    if (!Usable(path))
        return nullptr;
    const HANDLE handle = CreateFileW(
        Native(path), writing ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, nullptr,
        OPEN_EXISTING, writing ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    if (!IsRegularFile(handle, writing) || !GetFileInformationByHandle(handle, &info)) {
        CloseHandle(handle);
        return nullptr;
    }
    File *file = Adopt(handle, writing);
    if (file != nullptr)
        file->identity = IdentityOf(info);
    return file;
}

// Writes out what the buffer holds. A failure is kept: nothing written
// after a lost piece could make a whole file.
bool WriteOut(File *file) {
    const unsigned char *data = file->buffer.get();
    std::size_t left = file->end;
    while (!file->failed && left > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(left);
        if (!WriteFile(file->handle, data, chunk, &written, nullptr) || written == 0)
            file->failed = true;
        data += written;
        left -= written;
    }
    file->end = 0;
    return !file->failed;
}

class WindowsFiles final : public Files {
  public:
    File *OpenForReading(const char16_t *path) override { return OpenExisting(path, false); }

    File *OpenExistingForWriting(const char16_t *path) override { return OpenExisting(path, true); }

    File *CreateForWriting(const char16_t *path, CreateMode mode, Access access) override {
        if (!Usable(path))
            return nullptr;
        OwnerOnly ownerOnly;
        const bool restricted = access == Access::OwnerOnly;
        if (restricted && !ownerOnly.Build())
            return nullptr;
        // What the name holds now decides whether there may be an output at
        // all: nothing for NewOnly; for ReplaceExisting a regular file that
        // could be written and that nobody has open, which this open shows
        // without changing it.
        if (GetFileAttributesW(Native(path)) != INVALID_FILE_ATTRIBUTES) {
            if (mode != CreateMode::ReplaceExisting)
                return nullptr;
            const HANDLE existing =
                CreateFileW(Native(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
            if (existing == INVALID_HANDLE_VALUE)
                return nullptr;
            const bool regular = IsRegularFile(existing, true);
            CloseHandle(existing);
            if (!regular)
                return nullptr;
        }
        const std::wstring target(Native(path));
        std::wstring temporary;
        HANDLE handle = INVALID_HANDLE_VALUE;
        for (int attempt = 0; attempt < 16 && handle == INVALID_HANDLE_VALUE; ++attempt) {
            temporary = TemporaryBeside(target);
            handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                 restricted ? ownerOnly.Attributes() : nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_HIDDEN, nullptr);
            if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
                break;
        }
        if (handle == INVALID_HANDLE_VALUE)
            return nullptr;
        File *file = Adopt(handle, true);
        if (file == nullptr) {
            DeleteFileW(temporary.c_str());
            return nullptr;
        }
        file->temporary = temporary;
        file->target = target;
        file->replacing = mode == CreateMode::ReplaceExisting;
        return file;
    }

    bool Read(File *file, void *buffer, std::uint32_t size, std::uint32_t *delivered) override {
        *delivered = 0;
        if (file == nullptr || file->writing)
            return false;
        auto *out = static_cast<unsigned char *>(buffer);
        while (*delivered < size) {
            if (file->start == file->end) {
                DWORD got = 0;
                if (!ReadFile(file->handle, file->buffer.get(), static_cast<DWORD>(kBufferSize),
                              &got, nullptr))
                    return false;
                file->start = 0;
                file->end = got;
                if (got == 0)
                    break;
            }
            std::size_t take = file->end - file->start;
            if (take > size - *delivered)
                take = size - *delivered;
            std::memcpy(out + *delivered, file->buffer.get() + file->start, take);
            file->start += take;
            *delivered += static_cast<std::uint32_t>(take);
        }
        return true;
    }

    bool Write(File *file, const void *buffer, std::uint32_t size, std::uint32_t *stored) override {
        *stored = 0;
        if (file == nullptr || !file->writing || file->failed)
            return false;
        const auto *in = static_cast<const unsigned char *>(buffer);
        while (*stored < size) {
            if (file->end == kBufferSize && !WriteOut(file))
                return false;
            std::size_t take = kBufferSize - file->end;
            if (take > size - *stored)
                take = size - *stored;
            std::memcpy(file->buffer.get() + file->end, in + *stored, take);
            file->end += take;
            *stored += static_cast<std::uint32_t>(take);
        }
        return true;
    }

    bool Flush(File *file) override {
        if (file == nullptr || !file->writing)
            return false;
        return WriteOut(file) && FlushFileBuffers(file->handle);
    }

    // The data reaches the disk first; the move, written through, then gives
    // the file its name, over the old one only when replacing.
    bool Commit(File *file) override {
        if (file == nullptr || !file->writing || file->committed || file->temporary.empty())
            return false;
        if (!Flush(file))
            return false;
        CloseHandle(file->handle);
        file->handle = INVALID_HANDLE_VALUE;
        const DWORD flags =
            MOVEFILE_WRITE_THROUGH | (file->replacing ? MOVEFILE_REPLACE_EXISTING : 0);
        if (!MoveFileExW(file->temporary.c_str(), file->target.c_str(), flags))
            return false;
        // Attributes of its own now; the hidden one was for the temporary.
        (void)SetFileAttributesW(file->target.c_str(), FILE_ATTRIBUTE_NORMAL);
        file->committed = true;
        file->temporary.clear();
        return true;
    }

    bool Identify(File *file, FileIdentity *identity) override {
        if (file == nullptr || file->writing)
            return false;
        *identity = file->identity;
        return true;
    }

    // The check and the removal go through one handle, so nothing can take
    // the name in between. A symbolic link is followed to its file, and the
    // link itself goes after it.
    Removal RemoveIfUnchanged(const char16_t *path, const FileIdentity &identity,
                              RemovalNote *note) override {
        RemovalNote ignored;
        if (note == nullptr)
            note = &ignored;
        *note = RemovalNote{};
        if (!Usable(path))
            return Removal::Failed;
        const DWORD attributes = GetFileAttributesW(Native(path));
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return Removal::Changed;
        const HANDLE handle =
            CreateFileW(Native(path), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return GetLastError() == ERROR_FILE_NOT_FOUND ? Removal::Changed : Removal::Failed;
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(handle, &info) || !(IdentityOf(info) == identity)) {
            CloseHandle(handle);
            return Removal::Changed;
        }
        FILE_DISPOSITION_INFO disposition{TRUE};
        const bool removed = SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                                        sizeof disposition);
        CloseHandle(handle);
        if (!removed)
            return Removal::Failed;
        note->otherLinks = info.nNumberOfLinks > 1 ? info.nNumberOfLinks - 1 : 0;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
            return Removal::Removed;
        return DeleteFileW(Native(path)) ? Removal::RemovedThroughLink : Removal::Failed;
    }

    bool Size(File *file, std::uint64_t *size) override {
        LARGE_INTEGER bytes;
        if (file == nullptr || !GetFileSizeEx(file->handle, &bytes))
            return false;
        *size = static_cast<std::uint64_t>(bytes.QuadPart);
        return true;
    }

    bool Close(File *file) override {
        if (file == nullptr)
            return false;
        bool ok = true;
        if (file->handle != INVALID_HANDLE_VALUE) {
            ok = !file->writing || WriteOut(file);
            ok = CloseHandle(file->handle) && ok;
        }
        // An output never committed leaves nothing.
        if (!file->temporary.empty())
            (void)DeleteFileW(file->temporary.c_str());
        // The buffer held file contents.
        SecureZeroMemory(file->buffer.get(), kBufferSize);
        delete file;
        return ok;
    }

    // Nobody shares delete access, so a file open anywhere is not deleted:
    // the device's rule.
    bool Delete(const char16_t *path) override { return Usable(path) && DeleteFileW(Native(path)); }

    // A drive and its root ("C:\", "c:/"), or two separators first: a share
    // ("\\server\share\") or a path taken as it stands ("\\?\C:\"). "C:x" and
    // "\x" depend on the drive and folder that are current.
    bool IsNativeAbsolute(const char16_t *path) override {
        if (path == nullptr)
            return false;
        const auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
        const bool letter =
            (path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z');
        return (letter && path[1] == u':' && separator(path[2])) ||
               (separator(path[0]) && separator(path[1]));
    }

    const char16_t *NativeSeparators() override { return u"\\/"; }

    bool IsFolder(const char16_t *path) override {
        if (!Usable(path))
            return false;
        const DWORD attributes = GetFileAttributesW(Native(path));
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
};

} // namespace

Files &RealFiles() {
    static WindowsFiles files;
    return files;
}

} // namespace win32
} // namespace plat
