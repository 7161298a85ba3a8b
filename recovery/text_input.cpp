// SPDX-License-Identifier: MIT
#include "nocturo/text_input.h"

#include "nocturo/counts.h"
#include "nocturo/services.h"

namespace noc::recovery {
namespace {

constexpr char16_t kChanged[] = u"the file changed since it was first read";

} // namespace

FileInput::~FileInput() {
    Close();
}

void FileInput::Close() {
    if (file_ != nullptr)
        (void)plat::FilesInForce().Close(file_);
    file_ = nullptr;
}

void FileInput::Fail() {
    char16_t reason[512];
    const std::size_t length = plat::FilesInForce().Reason(reason, sizeof reason / sizeof *reason);
    reason_.assign(reason, length);
}

bool FileInput::Open() {
    file_ = plat::FilesInForce().OpenForReading(path_.c_str());
    if (file_ == nullptr) {
        Fail();
        return false;
    }
    plat::FileIdentity identity;
    if (!plat::FilesInForce().Identify(file_, &identity)) {
        Fail();
        Close();
        return false;
    }
    // The numbers of a search are lines of the file first read: a file
    // that is no longer that one would give other words under them.
    if (identified_ && !(identity == identity_)) {
        reason_ = kChanged;
        Close();
        return false;
    }
    identity_ = identity;
    identified_ = true;
    return true;
}

bool FileInput::Read(char *buffer, std::size_t capacity, std::size_t *delivered) {
    *delivered = 0;
    if (file_ == nullptr && !Open())
        return false;
    std::uint32_t got = 0;
    const bool read =
        plat::FilesInForce().Read(file_, buffer, ClampedCount<std::uint32_t>(capacity), &got);
    *delivered = got;
    if (!read)
        Fail();
    return read;
}

bool FileInput::Restart() {
    Close();
    return Open();
}

} // namespace noc::recovery
