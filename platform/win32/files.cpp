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
    DWORD error = 0;     // and what GetLastError said of it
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
    identity.permissions = 0666;
    return identity;
}

// A name beside path that nothing holds yet: hidden, and recognisably ours.
std::wstring TemporaryBeside(const std::wstring &path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
    static unsigned counter = 0;
    const unsigned long long mixed =
        (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^ GetTickCount64() ^
        (++counter * 0x9E3779B97F4A7C15ull);
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring name = folder + L".nocturo-";
    for (int i = 0; i < 12; ++i)
        name += digits[(mixed >> (4 * i)) & 0xF];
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
        SetLastError(ERROR_ACCESS_DENIED);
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
        if (!WriteFile(file->handle, data, chunk, &written, nullptr) || written == 0) {
            // Nothing taken for a non-empty write: the disk is full.
            file->error =
                written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError();
            file->failed = true;
        }
        data += written;
        left -= written;
    }
    file->end = 0;
    return !file->failed;
}

// What GetLastError said of the last call made to the table on this thread;
// ERROR_SUCCESS when it succeeded. Per thread, as GetLastError is.
thread_local DWORD lastError = ERROR_SUCCESS;

// Notes how a call ended, giving back ok. A file whose write-out failed
// earlier has that failure's code: the caller's own says nothing of it.
bool Noted(bool ok, const File *file = nullptr) {
    if (ok)
        lastError = ERROR_SUCCESS;
    else if (file != nullptr && file->failed && file->error != 0)
        lastError = file->error;
    else
        lastError = GetLastError();
    return ok;
}

File *Noted(File *file) {
    (void)Noted(file != nullptr);
    return file;
}

class WindowsFiles final : public Files {
  public:
    File *OpenForReading(const char16_t *path) override { return Noted(OpenExisting(path, false)); }

    File *OpenExistingForWriting(const char16_t *path) override {
        return Noted(OpenExisting(path, true));
    }

    File *CreateForWriting(const char16_t *path, CreateMode mode,
                           std::uint32_t permissions) override {
        return Noted(Create(path, mode, permissions));
    }

    bool Read(File *file, void *buffer, std::uint32_t size, std::uint32_t *delivered) override {
        return Noted(ReadInto(file, buffer, size, delivered), file);
    }

    bool Write(File *file, const void *buffer, std::uint32_t size, std::uint32_t *stored) override {
        return Noted(WriteSome(file, buffer, size, stored), file);
    }

    bool Flush(File *file) override { return Noted(FlushFile(file), file); }

    bool Commit(File *file) override { return Noted(CommitFile(file), file); }

    // The move was written through: every name lasts once Commit returns.
    bool SettleNames() override { return true; }

    bool Identify(File *file, FileIdentity *identity) override {
        if (file == nullptr || file->writing) {
            SetLastError(ERROR_INVALID_HANDLE);
            return Noted(false);
        }
        *identity = file->identity;
        return Noted(true);
    }

    Removal RemoveIfUnchanged(const char16_t *path, const FileIdentity &identity,
                              RemovalNote *note) override {
        const Removal removal = Remove(path, identity, note);
        (void)Noted(removal != Removal::Failed);
        return removal;
    }

    void Tidy(const char16_t *, Tidied *) override { (void)Noted(true); }

    bool Size(File *file, std::uint64_t *size) override {
        LARGE_INTEGER bytes;
        if (file == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return Noted(false);
        }
        if (!GetFileSizeEx(file->handle, &bytes))
            return Noted(false);
        *size = static_cast<std::uint64_t>(bytes.QuadPart);
        return Noted(true);
    }

    bool Close(File *file) override {
        if (file == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return Noted(false);
        }
        bool ok = true;
        DWORD error = ERROR_SUCCESS;
        if (file->handle != INVALID_HANDLE_VALUE) {
            ok = !file->writing || WriteOut(file);
            if (!CloseHandle(file->handle)) {
                if (ok)
                    error = GetLastError();
                ok = false;
            }
        }
        if (file->failed)
            error = file->error;
        // An output never committed leaves nothing.
        if (!file->temporary.empty())
            (void)DeleteFileW(file->temporary.c_str());
        // The buffer held file contents.
        SecureZeroMemory(file->buffer.get(), kBufferSize);
        delete file;
        SetLastError(error);
        return Noted(ok);
    }

    // Nobody shares delete access, so a file open anywhere is not deleted:
    // the device's rule.
    bool Delete(const char16_t *path) override {
        if (!Usable(path)) {
            SetLastError(ERROR_INVALID_NAME);
            return Noted(false);
        }
        return Noted(DeleteFileW(Native(path)) != 0);
    }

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

    // The system's own message for the code, without its line end and its
    // closing full stop, which the sentence it is put into supplies.
    std::uint32_t Reason(char16_t *buffer, std::uint32_t capacity) override {
        if (capacity == 0)
            return 0;
        buffer[0] = 0;
        if (lastError == ERROR_SUCCESS)
            return 0;
        DWORD length =
            FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           lastError, 0, reinterpret_cast<wchar_t *>(buffer), capacity, nullptr);
        while (length > 0 && (buffer[length - 1] == u'\r' || buffer[length - 1] == u'\n' ||
                              buffer[length - 1] == u' ' || buffer[length - 1] == u'.'))
            --length;
        buffer[length] = 0; // FormatMessageW stores less than capacity, or nothing
        return length;
    }

  private:
    static File *Create(const char16_t *path, CreateMode mode, std::uint32_t permissions) {
        if (!Usable(path)) {
            SetLastError(ERROR_INVALID_NAME);
            return nullptr;
        }
        OwnerOnly ownerOnly;
        // Windows keeps no permission bits: a file that is its owner's
        // alone makes an output that is too, anything else one that takes
        // what its folder gives.
        const bool restricted = (permissions & 077) == 0;
        if (restricted && !ownerOnly.Build())
            return nullptr;
        // What the name holds now decides whether there may be an output at
        // all: nothing for NewOnly; for ReplaceExisting a regular file that
        // could be written and that nobody has open, which this open shows
        // without changing it.
        if (GetFileAttributesW(Native(path)) != INVALID_FILE_ATTRIBUTES) {
            if (mode != CreateMode::ReplaceExisting) {
                SetLastError(ERROR_FILE_EXISTS);
                return nullptr;
            }
            const HANDLE existing =
                CreateFileW(Native(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
            if (existing == INVALID_HANDLE_VALUE)
                return nullptr;
            const bool regular = IsRegularFile(existing, true);
            CloseHandle(existing);
            if (!regular) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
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
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        file->temporary = temporary;
        file->target = target;
        file->replacing = mode == CreateMode::ReplaceExisting;
        return file;
    }

    static bool ReadInto(File *file, void *buffer, std::uint32_t size, std::uint32_t *delivered) {
        *delivered = 0;
        if (file == nullptr || file->writing) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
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

    static bool WriteSome(File *file, const void *buffer, std::uint32_t size,
                          std::uint32_t *stored) {
        *stored = 0;
        if (file == nullptr || !file->writing) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        if (file->failed)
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

    static bool FlushFile(File *file) {
        if (file == nullptr || !file->writing) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        return WriteOut(file) && FlushFileBuffers(file->handle);
    }

    // The data reaches the disk first; the move, written through, then gives
    // the file its name, over the old one only when replacing.
    static bool CommitFile(File *file) {
        if (file == nullptr || !file->writing || file->committed || file->temporary.empty()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        if (!FlushFile(file))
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

    // The check and the removal go through one handle, so nothing can take
    // the name in between. A symbolic link is followed to its file, and the
    // link itself goes after it.
    // The check and the removal go through one handle, so nothing can take
    // the name in between. A symbolic link is followed to its file, and the
    // link itself goes after it.
    static Removal Remove(const char16_t *path, const FileIdentity &identity, RemovalNote *note) {
        RemovalNote ignored;
        if (note == nullptr)
            note = &ignored;
        *note = RemovalNote{};
        if (!Usable(path)) {
            SetLastError(ERROR_INVALID_NAME);
            return Removal::Failed;
        }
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
        const DWORD error = GetLastError();
        CloseHandle(handle);
        if (!removed) {
            SetLastError(error);
            return Removal::Failed;
        }
        note->otherLinks = info.nNumberOfLinks > 1 ? info.nNumberOfLinks - 1 : 0;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
            return Removal::Removed;
        return DeleteFileW(Native(path)) ? Removal::RemovedThroughLink : Removal::Failed;
    }
};

} // namespace

Files &RealFiles() {
    static WindowsFiles files;
    return files;
}

} // namespace win32
} // namespace plat
