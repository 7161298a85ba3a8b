// SPDX-License-Identifier: MIT
#include <windows.h>

#include <aclapi.h>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "nocturo/counts.h"
#include "nocturo/win32.h"

namespace plat {

// One open file: its handle and the buffer the job's pieces pass through.
// Reading, bytes start..end of the buffer are yet to be delivered; writing,
// end bytes wait to be written out.
struct File {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool writing = false;
    // Writing: a write-out failed, what was buffered is lost. Reading: the
    // file was found to have changed; every later read fails too.
    bool failed = false;
    DWORD error = 0; // and the code that says why
    // File contents pass through it: secret memory, wiped as it goes back.
    struct Released {
        void operator()(unsigned char *block) const { plat::SecretRelease(block); }
    };
    std::unique_ptr<unsigned char, Released> buffer;
    std::size_t start = 0;
    std::size_t end = 0;
    // Reading: what the file was when it was opened, and how many of its
    // bytes the system has handed over since.
    FileIdentity identity;
    std::uint64_t readSoFar = 0;
    // A created output: written under a temporary name in its folder, given
    // its own name through the handle by Commit, discarded by Close when it
    // never was.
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

// Failures the system has no code for, which Reason names in words of its
// own: a file that changed while it was read, and a file that another
// Nocturo job has open. Bit 29 marks a code as an application's, so none
// is ever taken for one of the system's.
constexpr DWORD kErrorChanged = 0x20000001;
constexpr DWORD kErrorHeld = 0x20000002;

// This process's user and the system itself, asked of the token once: every
// identity's permissions and every owner-only output name them.
class Principals {
  public:
    static const Principals &Ours() {
        static const Principals principals;
        return principals;
    }
    // Null when the token could not tell; Error() then says why.
    PSID User() const {
        return known_ ? reinterpret_cast<const TOKEN_USER *>(user_)->User.Sid : nullptr;
    }
    PSID System() const { return known_ ? const_cast<unsigned char *>(system_) : nullptr; }
    DWORD Error() const { return error_; }

  private:
    Principals() {
        HANDLE token = nullptr;
        DWORD size = 0;
        DWORD systemSize = sizeof system_;
        known_ = OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
                 GetTokenInformation(token, TokenUser, user_, sizeof user_, &size) &&
                 CreateWellKnownSid(WinLocalSystemSid, nullptr, system_, &systemSize);
        error_ = known_ ? ERROR_SUCCESS : GetLastError();
        if (token != nullptr)
            CloseHandle(token);
    }
    alignas(TOKEN_USER) unsigned char user_[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    alignas(SID) unsigned char system_[SECURITY_MAX_SID_SIZE] = {};
    bool known_ = false;
    DWORD error_ = ERROR_SUCCESS;
};

// A security descriptor whose only entry gives this process's user full
// access, protected from the entries the folder would pass on: an output
// that is its owner's alone. A folder passes the entry on (inheritance) to
// what is made in it.
class OwnerOnly {
  public:
    bool Build(DWORD inheritance = 0) {
        const PSID sid = Principals::Ours().User();
        if (sid == nullptr) {
            SetLastError(Principals::Ours().Error());
            return false;
        }
        const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
        acl_.reset(new (std::nothrow) unsigned char[aclSize]);
        if (acl_ == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        auto *acl = reinterpret_cast<ACL *>(acl_.get());
        return InitializeAcl(acl, aclSize, ACL_REVISION) &&
               AddAccessAllowedAceEx(acl, ACL_REVISION, inheritance, FILE_ALL_ACCESS, sid) &&
               InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
               SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
               SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    }
    SECURITY_ATTRIBUTES *Attributes() {
        attributes_ = {sizeof attributes_, &descriptor_, FALSE};
        return &attributes_;
    }

  private:
    std::unique_ptr<unsigned char[]> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

// Windows keeps no permission bits; what the job needs of them is whether
// the file is its owner's alone: no entry of its list lets anybody in but
// this user and the system itself, which Windows always lets in. Entries for
// Users, Everyone or a group, and no list at all, make a file others may
// read. When the list cannot be read the answer is the narrower one: an
// output must never be wider than its input. The handle needs READ_CONTROL.
std::uint32_t PermissionsOf(HANDLE handle) {
    const Principals &ours = Principals::Ours();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ACL *acl = nullptr;
    if (ours.User() == nullptr ||
        GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return kOwnerOnly;
    bool others = acl == nullptr;
    for (DWORD i = 0; !others && i < acl->AceCount; ++i) {
        ACE_HEADER *entry = nullptr;
        // An entry only for what a folder makes does not apply to a file.
        if (!GetAce(acl, i, reinterpret_cast<void **>(&entry)) ||
            (entry->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        switch (entry->AceType) {
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: { // the same layout, a condition after the SID
            const PSID sid = &reinterpret_cast<ACCESS_ALLOWED_ACE *>(entry)->SidStart;
            others = !EqualSid(sid, ours.User()) && !EqualSid(sid, ours.System());
            break;
        }
        case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
            others = true; // for directory objects, never on a file: somebody else
            break;
        default:
            break; // denials let nobody in
        }
    }
    LocalFree(descriptor);
    return others ? 0666 : kOwnerOnly;
}

File *Adopt(HANDLE handle, bool writing) {
    auto *file = new (std::nothrow) File;
    if (file != nullptr)
        file->buffer.reset(static_cast<unsigned char *>(SecretAllocate(kBufferSize)));
    if (file == nullptr || file->buffer == nullptr) {
        delete file;
        CloseHandle(handle);
        return nullptr;
    }
    file->handle = handle;
    file->writing = writing;
    return file;
}

// What an open file's contents are known by: its size, the last time it was
// written, and the last time it changed in any way (ChangeTime, which no
// program can set: an edit that puts the modification time back, a change of
// attributes or of its list of entries, all still show there).
bool SizeAndTimes(HANDLE handle, FileIdentity *identity) {
    FILE_STANDARD_INFO standard;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return false;
    identity->size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    identity->modified = basic.LastWriteTime.QuadPart;
    identity->changed = basic.ChangeTime.QuadPart;
    return true;
}

// The whole identity of the file behind handle, which must have
// FILE_READ_ATTRIBUTES and READ_CONTROL access; links, when given, gets how
// many names the file has.
bool IdentityOf(HANDLE handle, FileIdentity *identity, DWORD *links = nullptr) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) || !SizeAndTimes(handle, identity))
        return false;
    identity->device = info.dwVolumeSerialNumber;
    identity->object = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    identity->permissions = PermissionsOf(handle);
    if (links != nullptr)
        *links = info.nNumberOfLinks;
    return true;
}

// The folder of path as spelled, its last separator included: "" for the
// current folder, "C:" for the current folder of drive C.
std::wstring FolderOf(const std::wstring &path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        return path.substr(0, slash + 1);
    return path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) : std::wstring();
}

// An output is written under a hidden name of this kind beside its own,
// which is all a kill can leave of it (see Tidy).
constexpr wchar_t kOutputPrefix[] = L".nocturo-output-";
constexpr wchar_t kOutputSuffix[] = L".tmp";
constexpr std::size_t kOutputDigits = 12;

bool IsOutputTemporary(const std::wstring &name) {
    const std::size_t prefix = std::size(kOutputPrefix) - 1;
    const std::size_t suffix = std::size(kOutputSuffix) - 1;
    return name.size() > prefix + suffix && name.compare(0, prefix, kOutputPrefix) == 0 &&
           name.compare(name.size() - suffix, suffix, kOutputSuffix) == 0;
}

// A name beside path that nothing holds yet.
std::wstring TemporaryBeside(const std::wstring &path) {
    // The batch's workers name their outputs at the same time.
    static std::atomic<unsigned> counter{0};
    const unsigned long long mixed =
        (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^ GetTickCount64() ^
        (++counter * 0x9E3779B97F4A7C15ull);
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring name = FolderOf(path) + kOutputPrefix;
    for (std::size_t i = 0; i < kOutputDigits; ++i)
        name += digits[(mixed >> (4 * i)) & 0xF];
    return name + kOutputSuffix;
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
    FileIdentity identity;
    // A file to be read is identified (GENERIC_READ has the access needed);
    // one opened to be written is only the job's probe.
    if (!IsRegularFile(handle, writing) || (!writing && !IdentityOf(handle, &identity))) {
        CloseHandle(handle);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    File *file = Adopt(handle, writing);
    if (file != nullptr)
        file->identity = identity;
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

// The first flush that failed after its output had taken its name: that name
// may not last a crash, and SettleNames says so to every later caller, since
// the system reports a lost write once.
std::atomic<DWORD> unsettledNames{ERROR_SUCCESS};

// Whether another open holds the existing file at path, refusing this one
// for writing: every open of Nocturo's shares read access only, so the
// input of another job and an output it has just named both do. A program
// of another kind that keeps the file open without sharing it for writing
// looks the same.
bool IsHeld(const wchar_t *path) {
    const HANDLE handle = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

// The folders this process has looked through for leftovers: each once,
// however many jobs write there. Known by name as spelled: a folder spelled
// two ways is looked through twice, which finds nothing the second time.
class TidiedFolders {
  public:
    // True for the first caller about folder.
    bool Claim(const std::wstring &folder) {
        const std::lock_guard<std::mutex> guard(lock_);
        return done_.insert(folder).second;
    }

  private:
    std::mutex lock_;
    std::set<std::wstring> done_;
};

TidiedFolders &TidiedOnes() {
    static TidiedFolders *folders = new TidiedFolders; // a worker may tidy during exit
    return *folders;
}

// Removes the outputs in folder that killed jobs left unfinished. A living
// job's output is open with no delete access shared, from the moment it is
// made until it has its name, so the system refuses to delete that one
// (ERROR_SHARING_VIOLATION) and it is left alone.
std::uint32_t RemoveLeftOutputs(const std::wstring &folder) {
    const std::wstring pattern = folder + kOutputPrefix + L"*" + kOutputSuffix;
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    std::vector<std::wstring> found;
    do {
        // The pattern may also match a short name; only the long one counts.
        constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        if ((entry.dwFileAttributes & kNotAFile) == 0 && IsOutputTemporary(entry.cFileName))
            found.emplace_back(entry.cFileName);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    std::uint32_t removed = 0;
    for (const std::wstring &name : found)
        removed += DeleteFileW((folder + name).c_str()) ? 1u : 0u;
    return removed;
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

    // Commit flushes each name as it gives it; what is left is to say
    // whether one of those flushes failed.
    bool SettleNames() override {
        const DWORD error = unsettledNames.load();
        SetLastError(error);
        return Noted(error == ERROR_SUCCESS);
    }

    bool Identify(File *file, FileIdentity *identity) override {
        if (file == nullptr || file->writing) {
            SetLastError(ERROR_INVALID_HANDLE);
            return Noted(false);
        }
        *identity = file->identity;
        return Noted(true);
    }

    RemovalResult RemoveIfUnchanged(const char16_t *path, const FileIdentity &identity,
                                    RemovalNote *note) override {
        const RemovalResult removal = Remove(path, identity, note);
        (void)Noted(removal != RemovalResult::Failed);
        return removal;
    }

    // Only unfinished outputs can be left: a removal checks and removes
    // its original through one handle and moves nothing aside.
    void Tidy(const char16_t *path, Tidied *tidied) override {
        (void)Noted(true); // nothing here is a failure of the caller's
        if (!Usable(path))
            return;
        const std::wstring folder = FolderOf(Native(path));
        if (TidiedOnes().Claim(folder))
            tidied->outputsRemoved += RemoveLeftOutputs(folder);
    }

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
        // An output never committed leaves nothing. It goes with its handle,
        // which has held its name throughout; only when that is refused is
        // the name deleted once the handle is closed.
        bool discarded = false;
        if (file->handle != INVALID_HANDLE_VALUE) {
            ok = !file->writing || WriteOut(file);
            if (!file->temporary.empty()) {
                FILE_DISPOSITION_INFO disposition{TRUE};
                discarded = SetFileInformationByHandle(file->handle, FileDispositionInfo,
                                                       &disposition, sizeof disposition) != 0;
            }
            if (!CloseHandle(file->handle)) {
                if (ok)
                    error = GetLastError();
                ok = false;
            }
        }
        if (file->failed)
            error = file->error;
        if (!file->temporary.empty() && !discarded)
            (void)DeleteFileW(file->temporary.c_str());
        delete file; // its buffer is wiped as it goes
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

    bool AbsolutePath(const char16_t *path, std::u16string *out) override {
        if (!Usable(path)) {
            SetLastError(ERROR_INVALID_NAME);
            return Noted(false);
        }
        const DWORD size = GetFullPathNameW(Native(path), 0, nullptr, nullptr);
        if (size == 0)
            return Noted(false);
        std::u16string full(size, u'\0');
        const DWORD length =
            GetFullPathNameW(Native(path), size, reinterpret_cast<wchar_t *>(full.data()), nullptr);
        if (length == 0 || length >= size)
            return Noted(false);
        full.resize(length);
        *out = std::move(full);
        return Noted(true);
    }

    bool IsFolder(const char16_t *path) override {
        if (!Usable(path))
            return false;
        const DWORD attributes = GetFileAttributesW(Native(path));
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

    // A folder made from an owner's alone is too; any other takes what its
    // parent gives, as an output does.
    bool MakeFolder(const char16_t *path, std::uint32_t permissions) override {
        if (!Usable(path)) {
            SetLastError(ERROR_INVALID_NAME);
            return Noted(false);
        }
        OwnerOnly ownerOnly;
        const bool restricted = (permissions & 077) == 0;
        if (restricted && !ownerOnly.Build(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE))
            return Noted(false);
        if (CreateDirectoryW(Native(path), restricted ? ownerOnly.Attributes() : nullptr))
            return Noted(true);
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(Native(path));
        const bool there = error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
                           (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        SetLastError(error);
        return Noted(there);
    }

    // The system's own message for the code, without its line end and its
    // closing full stop, which the sentence it is put into supplies.
    std::size_t Reason(char16_t *buffer, std::size_t capacity) override {
        if (capacity == 0)
            return 0;
        buffer[0] = 0;
        if (lastError == ERROR_SUCCESS)
            return 0;
        const wchar_t *own = lastError == kErrorChanged ? L"The file changed while it was read"
                             : lastError == kErrorHeld  ? L"In use by another Nocturo job"
                                                        : nullptr;
        if (own != nullptr) {
            std::size_t length = 0;
            for (; own[length] != 0 && length + 1 < capacity; ++length)
                buffer[length] = static_cast<char16_t>(own[length]);
            buffer[length] = 0;
            return length;
        }
        DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, lastError, 0, reinterpret_cast<wchar_t *>(buffer),
                                      noc::ClampedCount<DWORD>(capacity), nullptr);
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
        // without changing it. One that another job has open is that job's
        // input or output: the truer reason.
        if (GetFileAttributesW(Native(path)) != INVALID_FILE_ATTRIBUTES) {
            if (mode != CreateMode::ReplaceExisting) {
                SetLastError(IsHeld(Native(path)) ? kErrorHeld : ERROR_FILE_EXISTS);
                return nullptr;
            }
            const HANDLE existing =
                CreateFileW(Native(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
            if (existing == INVALID_HANDLE_VALUE) {
                if (GetLastError() == ERROR_SHARING_VIOLATION)
                    SetLastError(kErrorHeld);
                return nullptr;
            }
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
        // DELETE, to be named (and discarded) through this handle: the file
        // is held, and so kept from a Tidy, from its making to its name.
        for (int attempt = 0; attempt < 16 && handle == INVALID_HANDLE_VALUE; ++attempt) {
            temporary = TemporaryBeside(target);
            handle = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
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
        if (file->failed) {
            SetLastError(file->error);
            return false;
        }
        auto *out = static_cast<unsigned char *>(buffer);
        while (*delivered < size) {
            if (file->start == file->end) {
                DWORD got = 0;
                if (!ReadFile(file->handle, file->buffer.get(), static_cast<DWORD>(kBufferSize),
                              &got, nullptr))
                    return false;
                file->readSoFar += got;
                const DWORD changed =
                    got > 0
                        ? (file->readSoFar > file->identity.size ? kErrorChanged : ERROR_SUCCESS)
                        : ChangeAtTheEnd(file);
                if (changed != ERROR_SUCCESS) {
                    file->failed = true;
                    file->error = changed;
                    SetLastError(changed);
                    return false;
                }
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

    // What the end of a read file shows: 0 when it is the file that was
    // opened, as it was, every byte of it read; kErrorChanged when it moved
    // meanwhile (what was read is a mix of before and after, no file that
    // ever was); the system's code when it cannot say.
    static DWORD ChangeAtTheEnd(const File *file) {
        FileIdentity now = file->identity;
        if (!SizeAndTimes(file->handle, &now))
            return GetLastError();
        return now == file->identity && file->readSoFar == file->identity.size ? ERROR_SUCCESS
                                                                               : kErrorChanged;
    }

    // The data reaches the disk first; then the file takes its name through
    // its own handle, over the old one only when replacing, and the name is
    // flushed as MOVEFILE_WRITE_THROUGH would have it. Held until Close, the
    // file cannot be taken for a killed job's leftover by a Tidy of another
    // process, which MoveFileExW, needing the handle closed first, would
    // have allowed in the instant before the move.
    static bool CommitFile(File *file) {
        if (file == nullptr || !file->writing || file->committed || file->temporary.empty()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        if (!FlushFile(file) || !NameThroughHandle(file))
            return false;
        file->committed = true;
        file->temporary.clear();
        // Attributes of its own now; the hidden one was for the temporary.
        // Zero times are left as they are.
        FILE_BASIC_INFO plain{};
        plain.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        (void)SetFileInformationByHandle(file->handle, FileBasicInfo, &plain, sizeof plain);
        if (!FlushFileBuffers(file->handle)) {
            // The name is given, and stays: only whether it lasts a crash is
            // in doubt, which is SettleNames' to say.
            DWORD none = ERROR_SUCCESS;
            (void)unsettledNames.compare_exchange_strong(none, GetLastError());
        }
        return true;
    }

    static bool NameThroughHandle(File *file) {
        const std::size_t bytes = file->target.size() * sizeof(wchar_t);
        // FileName closes the structure; the terminator follows the name.
        std::vector<unsigned char> space(sizeof(FILE_RENAME_INFO) + bytes);
        auto *rename = reinterpret_cast<FILE_RENAME_INFO *>(space.data());
        rename->ReplaceIfExists = file->replacing ? TRUE : FALSE;
        rename->RootDirectory = nullptr;
        rename->FileNameLength = static_cast<DWORD>(bytes);
        std::memcpy(rename->FileName, file->target.c_str(), bytes);
        return SetFileInformationByHandle(file->handle, FileRenameInfo, rename,
                                          static_cast<DWORD>(space.size())) != 0;
    }

    // The check and the removal go through one handle, so nothing can take
    // the name in between. A symbolic link is followed to its file, and the
    // link itself goes after it.
    static RemovalResult Remove(const char16_t *path, const FileIdentity &identity,
                                RemovalNote *note) {
        RemovalNote ignored;
        if (note == nullptr)
            note = &ignored;
        *note = RemovalNote{};
        if (!Usable(path)) {
            SetLastError(ERROR_INVALID_NAME);
            return RemovalResult::Failed;
        }
        const DWORD attributes = GetFileAttributesW(Native(path));
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return RemovalResult::Changed;
        // The whole identity, its change time and its list of entries
        // included: a same-size edit that put the modification time back,
        // or a file made readable by others since, is not the file that was
        // read.
        const HANDLE handle =
            CreateFileW(Native(path), DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_SHARE_READ,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return GetLastError() == ERROR_FILE_NOT_FOUND ? RemovalResult::Changed
                                                          : RemovalResult::Failed;
        FileIdentity now;
        DWORD links = 1;
        if (!IdentityOf(handle, &now, &links) || !(now == identity)) {
            CloseHandle(handle);
            return RemovalResult::Changed;
        }
        FILE_DISPOSITION_INFO disposition{TRUE};
        const bool removed = SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                                        sizeof disposition);
        const DWORD error = GetLastError();
        CloseHandle(handle);
        if (!removed) {
            SetLastError(error);
            return RemovalResult::Failed;
        }
        note->otherLinks = links > 1 ? links - 1 : 0;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
            return RemovalResult::Removed;
        return DeleteFileW(Native(path)) ? RemovalResult::RemovedThroughLink
                                         : RemovalResult::Failed;
    }
};

} // namespace

Files &RealFiles() {
    static WindowsFiles files;
    return files;
}

} // namespace win32
} // namespace plat
