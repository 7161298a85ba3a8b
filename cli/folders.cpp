// SPDX-License-Identifier: MIT
#include "folders.h"

#include <filesystem>

#include "nocturo/system.h"

namespace cli {
namespace {

// The permission bits of the folder at utf8; the owner's alone when they
// cannot be had, since an output is never wider than what it comes from.
std::uint32_t BitsOf(const std::string &utf8) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(
        std::filesystem::path(std::u8string(utf8.begin(), utf8.end())), error);
    if (error)
        return plat::kOwnerOnly;
    return static_cast<std::uint32_t>(status.permissions() & std::filesystem::perms::all);
}

} // namespace

std::vector<MirroredFolder> MirrorFolders(const std::u16string &root, std::string_view below,
                                          const std::string &tree, char16_t separator) {
    std::vector<MirroredFolder> folders;
    std::u16string path = root;
    std::string source = tree;
    while (!below.empty()) {
        const std::size_t cut = below.find('/');
        const std::string_view part = below.substr(0, cut);
        below = cut == std::string_view::npos ? std::string_view() : below.substr(cut + 1);
        std::u16string wide;
        (void)plat::FromUtf8(part, &wide); // a name the file system gave: never refused
        if (path.empty() || path.back() != separator)
            path += separator;
        path += wide;
        if (!source.empty() && source.back() != '/')
            source += '/';
        source += part;
        folders.push_back(MirroredFolder{path, BitsOf(source)});
    }
    return folders;
}

plat::File *FolderMakingFiles::CreateForWriting(const char16_t *path, plat::CreateMode mode,
                                                std::uint32_t permissions) {
    for (const MirroredFolder &folder : folders_) {
        if (made_)
            break;
        if (!Parent().IsFolder(folder.path.c_str()) &&
            !Parent().MakeFolder(folder.path.c_str(), folder.permissions))
            return nullptr;
    }
    made_ = true;
    return Parent().CreateForWriting(path, mode, permissions);
}

} // namespace cli
