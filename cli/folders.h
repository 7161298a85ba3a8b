// SPDX-License-Identifier: MIT
// Restoring a tree into -C's folder: each file goes into the folder there
// that mirrors its container's below the operand, made only as the file is
// about to be, so that a container refused before (a wrong password, a name
// taken) leaves no empty folder behind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nocturo/files.h"

namespace cli {

struct MirroredFolder {
    std::u16string path;
    std::uint32_t permissions = plat::kOwnerOnly;
};

// The folders under root that hold below ('/' between its parts), from the
// top down, each with the permission bits of the folder it mirrors in tree
// (the operand the container was found in, UTF-8), as a restored file
// takes its container's. separator is the one this system writes.
std::vector<MirroredFolder> MirrorFolders(const std::u16string &root, std::string_view below,
                                          const std::string &tree, char16_t separator);

// Hands every call to its parent; the first output it creates gets its
// folders first, those of the list that are missing.
class FolderMakingFiles final : public plat::ForwardingFiles {
  public:
    FolderMakingFiles(plat::Files &parent, std::vector<MirroredFolder> folders)
        : ForwardingFiles(parent), folders_(std::move(folders)) {}

    // Null, with the reason of the folder that could not be made, when one
    // could not.
    plat::File *CreateForWriting(const char16_t *path, plat::CreateMode mode,
                                 std::uint32_t permissions) override;

  private:
    std::vector<MirroredFolder> folders_;
    bool made_ = false;
};

} // namespace cli
