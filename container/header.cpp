// SPDX-License-Identifier: MIT
#include "nocturo/container.h"
#include "nocturo/services.h"

namespace noc {
namespace {

// Fills size bytes; a read may deliver less than asked before the end.
HeaderResult ReadExactly(plat::File *file, std::uint8_t *buffer, std::uint32_t size) {
    std::uint32_t have = 0;
    while (have < size) {
        std::uint32_t delivered = 0;
        if (!plat::FilesInForce().Read(file, buffer + have, size - have, &delivered))
            return HeaderResult::ReadFailed;
        if (delivered == 0)
            return HeaderResult::TooShort;
        have += delivered;
    }
    return HeaderResult::Ok;
}

bool WriteExactly(plat::File *file, const std::uint8_t *buffer, std::uint32_t size) {
    std::uint32_t stored = 0;
    return plat::FilesInForce().Write(file, buffer, size, &stored) && stored == size;
}

} // namespace

HeaderResult ReadContainerHeader(plat::File *file, std::uint32_t *pathLength, char16_t *path) {
    // Cleared before anything can fail, so each early return below leaves an empty name.
    path[0] = 0;
    std::uint8_t bytes[2 * kMaxPathLength];
    HeaderResult result = ReadExactly(file, bytes, 4);
    if (result != HeaderResult::Ok)
        return result;
    // Bytes 2C 01 00 00 give 0x2C + (1 << 8) = 300, which the check below refuses.
    const std::uint32_t length =
        static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    // Taken on trust, a longer path would run past the name buffer.
    if (length > kMaxPathLength)
        return HeaderResult::PathTooLong;
    // At most 255 characters, so 510 bytes, exactly what the buffer holds. Length 0 reads nothing
    // and gives Ok, leaving the empty case to the next check.
    result = ReadExactly(file, bytes, 2 * length);
    if (result != HeaderResult::Ok)
        return result;
    if (length == 0)
        return HeaderResult::PathEmpty;
    for (std::uint32_t i = 0; i < length; ++i) {
        const auto c = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        if (c == 0) {
            // The name would end early: the file would be restored under
            // some other name than the one the header records.
            path[0] = 0;
            return HeaderResult::PathHasZero;
        }
        path[i] = c;
    }
    // At the longest length this is index 255, the last slot of a kNameCapacity buffer.
    path[length] = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        const char16_t c = path[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        const bool low = c >= 0xDC00 && c <= 0xDFFF;
        const bool paired =
            high && i + 1 < length && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF;
        // Steps over the low half too, so it is not judged alone. D83D DE00 passes as a pair, a
        // lone DE00 is refused, and a lone DC80 is accepted.
        if (paired) {
            ++i;
        } else if ((high || low) && !(c >= 0xDC80 && c <= 0xDCFF)) {
            path[0] = 0;
            return HeaderResult::PathNotText;
        }
    }
    *pathLength = length;
    return HeaderResult::Ok;
}

// Only the length is checked here; ReadContainerHeader refuses an empty path, an inner zero or a
// stray surrogate.
bool WriteContainerHeader(plat::File *file, const char16_t *path, std::uint32_t pathLength) {
    if (pathLength > kMaxPathLength)
        return false;
    std::uint8_t bytes[HeaderSize(kMaxPathLength)];
    // Lowest byte first, whatever the machine's byte order: 200 becomes C8 00 00 00.
    for (unsigned i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(pathLength >> (8 * i));
    for (std::uint32_t i = 0; i < pathLength; ++i) {
        bytes[4 + 2 * i] = static_cast<std::uint8_t>(path[i]);
        bytes[5 + 2 * i] = static_cast<std::uint8_t>(path[i] >> 8);
    }
    // Two writes, as the format reads: the length, then the path.
    return WriteExactly(file, bytes, 4) && WriteExactly(file, bytes + 4, 2 * pathLength);
}

namespace {
constexpr char16_t kContainerExtension[] = u".noc";
} // namespace

// name must be terminated. The bare name ".noc" also counts.
bool EndsWithContainerExtension(const char16_t *name) {
    std::size_t length = 0;
    while (name[length] != 0)
        ++length;
    constexpr std::size_t kExtension = 4;
    if (length < kExtension)
        return false;
    for (std::size_t i = 0; i < kExtension; ++i) {
        char16_t c = name[length - kExtension + i];
        // Folds A to Z only, so ".NoC" matches; the extension it is compared with must stay lower
        // case.
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kContainerExtension[i])
            return false;
    }
    return true;
}

} // namespace noc
