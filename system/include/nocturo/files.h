// SPDX-License-Identifier: MIT
// The file system, as the program asks it of the machine: open, create,
// read, write, flush, close, delete, and what a name means here.
//
// A narrow table of operations named by what the program needs, in the
// manner of SQLite's VFS: the real backends (posix, win32), the fault
// doubles of the tests and the wrappers of the programs (the terminal's
// standard output, the batch's ordering) all stand behind the same table,
// and the program calls whichever is in force (nocturo/services.h).
//
// Strings are 16-bit (UTF-16) and zero-terminated, as on the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// An open file; what it points at is the backend's business.
struct File;

enum class CreateMode {
    ReplaceExisting, // what the name holds is replaced at Commit (the user consented)
    NewOnly,         // nothing may exist under the name, links included, now or at Commit
};

// Permission bits as POSIX spells them: an output made from a file may have
// at most its bits, and the umask narrows them further. Where a system keeps
// no such bits (Windows), its backend reads and applies what it can of them:
// whether a file is its owner's alone.
inline constexpr std::uint32_t kOwnerOnly = 0600;

// What a file was when it was opened for reading: enough to tell later
// whether a name still holds that file, unchanged. POSIX: st_dev, st_ino,
// st_size, st_mtim, st_ctim; Win32: the volume serial number, the file
// index, the size, the last write time and the change time.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t object = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // in the backend's own unit
    // When the file last changed in any way, which no program can set back:
    // an edit that restores the modification time still shows here.
    std::int64_t changed = 0;
    // Its permission bits: the most an output made from it may have.
    std::uint32_t permissions = kOwnerOnly;
    bool operator==(const FileIdentity &) const = default;
};

enum class RemovalResult {
    Removed,            // the name held the identified file, which is gone
    RemovedThroughLink, // the name was a symbolic link: the file it led to and the link are gone
    Changed,            // the name is gone or holds another or a modified file: nothing removed
    Failed,             // it was the file, but the system refused to remove it
};

// What a removal leaves that the user must hear of, beyond its RemovalResult.
struct RemovalNote {
    // Removed, RemovedThroughLink: the file's other hard links. Its contents
    // stay reachable through them; only the name that was asked for is gone.
    std::uint32_t otherLinks = 0;
    // Changed: where the file that had taken the name now is, when the name
    // was taken yet again before it could be put back. Empty otherwise.
    char16_t setAside[1024] = {};
};

// What jobs that were killed had left in a folder, found and finished by
// Tidy. A kill can leave two kinds of hidden temporary: an output that was
// being written, never named, and an original that a removal had moved
// aside to check it before unlinking it.
struct Tidied {
    std::uint32_t outputsRemoved = 0;    // unfinished outputs, removed
    std::uint32_t originalsRemoved = 0;  // originals whose container stands beside them
    std::uint32_t originalsRestored = 0; // put back under their own names
    // Originals that could not be put back, their names being taken since:
    // they keep the temporary name, the first of them here.
    std::uint32_t originalsKept = 0;
    char16_t kept[1024] = {};
};

// Every open shares read access only: while a file is open here, no Nocturo
// process can open it for writing or create over it, through any name or
// link. Only regular files are ever opened or created.
//
// Outputs appear whole or not at all. CreateForWriting makes a file with no
// name yet (on Linux O_TMPFILE in the destination folder; elsewhere a
// temporary name there); Commit flushes it to stable storage and only then
// gives it its name, and Close discards an output that was never
// committed. A kill at any moment leaves at worst a temporary, never a
// fragment under the final name, and whatever the name held until Commit.
// A Win32 backend does the same with a temporary in the folder,
// FlushFileBuffers, then a rename through the file's own handle (replacing
// for ReplaceExisting only) and a second flush, the handle held until Close.
class Files {
  public:
    virtual ~Files() = default;
    // Null when the file does not exist or cannot be opened.
    virtual File *OpenForReading(const char16_t *path) = 0;
    // Opens an existing file for writing without changing it (the job's probe).
    virtual File *OpenExistingForWriting(const char16_t *path) = 0;
    // A new output for path, named only by Commit. Null when the folder
    // takes no file; with NewOnly when anything exists under the name; with
    // ReplaceExisting when the name holds something other than a symbolic
    // link or a writable regular file that no one else has open. The file
    // gets at most the permission bits given, narrowed by the umask.
    virtual File *CreateForWriting(const char16_t *path, CreateMode mode,
                                   std::uint32_t permissions) = 0;
    // delivered is 0 at end of file; false means the read failed (delivered
    // then counts what did arrive, usually 0). A file that turns out at its
    // end to have changed since it was opened (another size, another
    // modification or change time) fails its last read: what was read is
    // no file that ever was.
    virtual bool Read(File *file, void *buffer, std::uint32_t size, std::uint32_t *delivered) = 0;
    // stored may be less than size even when true (disk full).
    virtual bool Write(File *file, const void *buffer, std::uint32_t size,
                       std::uint32_t *stored) = 0;
    // Everything written so far is on stable storage.
    virtual bool Flush(File *file) = 0;
    // A created output: everything written reaches stable storage, then the
    // file takes its name, with an exclusive link for NewOnly (false when the
    // name was taken meanwhile) and an atomic rename over what is there for
    // ReplaceExisting (a link is replaced, never written through). The name
    // lasts through a crash once SettleNames has returned true. False: the
    // name is as it was, and Close discards the data.
    virtual bool Commit(File *file) = 0;
    // Every name Commit has given so far in this process, in any folder, is
    // on stable storage: a crash can no longer take one back. A backend may
    // flush each folder here once for many names rather than once a name.
    // Due before anything relies on a name lasting, such as removing the
    // file an output was made from. False: the system could not say so.
    virtual bool SettleNames() = 0;
    // Size in bytes of an open file, for progress only.
    virtual bool Size(File *file, std::uint64_t *size) = 0;
    // Always releases the handle; false means buffered data may be lost. An
    // output not committed is discarded.
    virtual bool Close(File *file) = 0;
    virtual bool Delete(const char16_t *path) = 0;
    // The identity of a file open for reading, as it was when it was opened.
    virtual bool Identify(File *file, FileIdentity *identity) = 0;
    // Removes the file at path only if it is still the identified one,
    // unchanged. Through a symbolic link (the name that was opened), the
    // file it leads to is checked and removed, then the link. Win32 can
    // check and remove through one handle (FILE_DISPOSITION_INFO); POSIX
    // first moves the name aside, so that what it checks is what it unlinks,
    // and puts back whatever else it finds there. note, when given, is
    // filled in.
    virtual RemovalResult RemoveIfUnchanged(const char16_t *path, const FileIdentity &identity,
                                            RemovalNote *note) = 0;
    // Finishes in the folder of path what jobs of Nocturo processes that
    // were killed there had begun: an unfinished output is removed; an
    // original moved aside is removed when its container (its name and
    // ".noc") stands beside it, otherwise put back. What a living job holds
    // is left alone. A backend does this once per folder and process, and
    // fills tidied only with what it did.
    virtual void Tidy(const char16_t *path, Tidied *tidied) = 0;

    // What a name means on this system, which only the backend knows: a
    // header may hold a path written on quite another one.
    // True when path is absolute here, naming the same file from any working
    // folder ("/..." on POSIX; "C:\..." or "\\server\share\..." on Windows).
    virtual bool IsNativeAbsolute(const char16_t *path) = 0;
    // The characters that separate the components of a native path, zero
    // terminated; the first is the one this system writes.
    virtual const char16_t *NativeSeparators() = 0;
    // True when path names an existing folder.
    virtual bool IsFolder(const char16_t *path) = 0;
    // Makes the folder path in a folder that exists, with at most the
    // permission bits given, narrowed by the umask; its owner may always
    // list it and make files in it. True when it was made, or a folder (not
    // a link to one) was there already.
    virtual bool MakeFolder(const char16_t *path, std::uint32_t permissions) = 0;
    // path as a full path here, against this process's working folder: on
    // POSIX an absolute path as it is, any other behind the working folder
    // and a '/', nothing resolved or normalised; on Windows the system's full
    // path of it ("C:\..."). False when the working folder cannot be had.
    virtual bool AbsolutePath(const char16_t *path, std::u16string *out) = 0;

    // Why the last call made to this table on the calling thread failed, in
    // the system's own words ("No such file or directory"), as errno or
    // GetLastError tells it: copied into buffer (capacity characters,
    // terminator included), returning the length copied. 0 when that call
    // succeeded or the system gave no reason, which a table that knows none
    // (this default) always answers. A wrapper answers for the call it
    // handed on as its parent does, and for a call it refused itself in
    // words of its own.
    virtual std::size_t Reason(char16_t *buffer, std::size_t capacity) {
        if (capacity > 0)
            buffer[0] = 0;
        return 0;
    }
};

// A Files that hands every call to another: the base of a wrapper (the
// terminal's standard output, the batch's ordering, the fault doubles),
// which then writes only the calls it changes. Reason answers for the call
// handed on as the parent does.
class ForwardingFiles : public Files {
  public:
    explicit ForwardingFiles(Files &parent) : parent_(parent) {}

    File *OpenForReading(const char16_t *path) override {
        HandingOn();
        return parent_.OpenForReading(path);
    }
    File *OpenExistingForWriting(const char16_t *path) override {
        HandingOn();
        return parent_.OpenExistingForWriting(path);
    }
    File *CreateForWriting(const char16_t *path, CreateMode mode,
                           std::uint32_t permissions) override {
        HandingOn();
        return parent_.CreateForWriting(path, mode, permissions);
    }
    bool Read(File *file, void *buffer, std::uint32_t size, std::uint32_t *delivered) override {
        HandingOn();
        return parent_.Read(file, buffer, size, delivered);
    }
    bool Write(File *file, const void *buffer, std::uint32_t size, std::uint32_t *stored) override {
        HandingOn();
        return parent_.Write(file, buffer, size, stored);
    }
    bool Flush(File *file) override {
        HandingOn();
        return parent_.Flush(file);
    }
    bool Commit(File *file) override {
        HandingOn();
        return parent_.Commit(file);
    }
    bool SettleNames() override {
        HandingOn();
        return parent_.SettleNames();
    }
    bool Size(File *file, std::uint64_t *size) override {
        HandingOn();
        return parent_.Size(file, size);
    }
    bool Close(File *file) override {
        HandingOn();
        return parent_.Close(file);
    }
    bool Delete(const char16_t *path) override {
        HandingOn();
        return parent_.Delete(path);
    }
    bool Identify(File *file, FileIdentity *identity) override {
        HandingOn();
        return parent_.Identify(file, identity);
    }
    RemovalResult RemoveIfUnchanged(const char16_t *path, const FileIdentity &identity,
                                    RemovalNote *note) override {
        HandingOn();
        return parent_.RemoveIfUnchanged(path, identity, note);
    }
    void Tidy(const char16_t *path, Tidied *tidied) override {
        HandingOn();
        parent_.Tidy(path, tidied);
    }
    bool IsNativeAbsolute(const char16_t *path) override {
        HandingOn();
        return parent_.IsNativeAbsolute(path);
    }
    const char16_t *NativeSeparators() override {
        HandingOn();
        return parent_.NativeSeparators();
    }
    bool IsFolder(const char16_t *path) override {
        HandingOn();
        return parent_.IsFolder(path);
    }
    bool MakeFolder(const char16_t *path, std::uint32_t permissions) override {
        HandingOn();
        return parent_.MakeFolder(path, permissions);
    }
    bool AbsolutePath(const char16_t *path, std::u16string *out) override {
        HandingOn();
        return parent_.AbsolutePath(path, out);
    }
    std::size_t Reason(char16_t *buffer, std::size_t capacity) override {
        HandingOn();
        return parent_.Reason(buffer, capacity);
    }

  protected:
    Files &Parent() { return parent_; }
    // Called as each call is handed on: a wrapper that answers Reason for
    // calls of its own forgets here that the last call was one.
    virtual void HandingOn() {}

  private:
    Files &parent_;
};

} // namespace plat
