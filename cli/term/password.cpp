// SPDX-License-Identifier: MIT
#include <cstring>

#include "nocturo/codepage.h"
#include "nocturo/term.h"
#include "nocturo/wipe.h"

namespace plat::term {
namespace {

// Decodes one UTF-8 sequence at utf8[*at]; 0xFFFFFFFF when it is not a
// shortest-form encoding of a scalar value.
constexpr char32_t kBad = 0xFFFFFFFF;

char32_t DecodeOne(const unsigned char *utf8, std::size_t length, std::size_t *at) {
    const unsigned char lead = utf8[*at];
    std::size_t extra = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, c = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, c = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, c = lead & 0x07u, least = 0x10000;
    } else {
        return kBad;
    }
    if (length - *at <= extra)
        return kBad;
    for (std::size_t i = 1; i <= extra; ++i) {
        const unsigned char next = utf8[*at + i];
        if ((next & 0xC0) != 0x80)
            return kBad;
        c = (c << 6) | (next & 0x3Fu);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return kBad;
    *at += extra + 1;
    return c;
}

constexpr long kTooLong = -2;

// Reads the first line of fd into line (kPasswordLine bytes); the rest of a
// longer line is consumed and dropped, up to kPasswordLineLimit bytes: a
// source with no line end in sight (/dev/zero, a binary file) is no
// password. A UTF-8 byte-order mark in front, which editors add, is no part
// of it either. Returns its length without the line ending, kTooLong, or -1
// when a read failed or a signal arrived.
long ReadFirstLine(int fd, char *line) {
    static constexpr char kBom[] = "\xEF\xBB\xBF";
    std::size_t length = 0;
    std::size_t seen = 0;
    bool cut = false;
    for (;;) {
        if (InterruptSignal() != 0)
            return -1;
        char c = 0;
        const int n = ReadByte(fd, &c);
        if (n < 0)
            return -1;
        if (n == 0 || c == '\n')
            break;
        if (++seen > kPasswordLineLimit)
            return kTooLong;
        if (length < kPasswordLine)
            line[length++] = c;
        else
            cut = true;
        if (seen == 3 && length == 3 && std::memcmp(line, kBom, 3) == 0)
            length = 0;
    }
    if (!cut && length > 0 && line[length - 1] == '\r')
        --length;
    return static_cast<long>(length);
}

PasswordResult FromLine(long length, char *line, char *text, PasswordForm *form) {
    PasswordResult status = PasswordResult::ReadFailed;
    if (length >= 0)
        status = PasswordFromUtf8(line, static_cast<std::size_t>(length), text, form);
    else if (length == kTooLong)
        status = PasswordResult::TooLong;
    else if (InterruptSignal() != 0)
        status = PasswordResult::Interrupted;
    noc::SecureWipe(line, kPasswordLine);
    return status;
}

} // namespace

PasswordResult PasswordFromUtf8(const char *utf8, std::size_t length, char *text,
                                PasswordForm *form) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(utf8);
    char16_t wide[kPasswordUnits + 1] = {};
    std::size_t units = 0;
    std::size_t at = 0;
    PasswordResult status = PasswordResult::Ok;
    // Only what the dialog would have read counts, and so is all that is
    // checked: a longer entry is cut at 127 units, even inside a pair.
    while (at < length && units < kPasswordUnits) {
        const char32_t c = DecodeOne(bytes, length, &at);
        if (c == kBad || c == 0) {
            status = PasswordResult::NotUtf8;
            break;
        }
        if (c < 0x10000) {
            wide[units++] = static_cast<char16_t>(c);
        } else {
            wide[units++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            if (units < kPasswordUnits)
                wide[units++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    noc::SecureWipe(text, kPasswordCopy);
    if (status == PasswordResult::Ok) {
        wide[units] = 0;
        const Converted converted = WideToCodePage(
            form != nullptr ? form->codePage : kDefaultCodePage, wide, text, kPasswordBytes);
        if (form != nullptr)
            form->complete = converted.complete;
        if (!converted.supported)
            status = PasswordResult::Unsupported;
    }
    noc::SecureWipe(wide, sizeof wide);
    return status;
}

PasswordResult ReadPasswordFromDescriptor(int fd, char *text, PasswordForm *form) {
    char line[kPasswordLine];
    const long length = ReadFirstLine(fd, line);
    return FromLine(length, line, text, form);
}

PasswordResult ReadPasswordFromFile(const char *path, char *text, PasswordForm *form) {
    if (path[0] == '-' && path[1] == 0)
        return ReadPasswordFromDescriptor(0, text, form);
    const int fd = OpenToRead(path);
    if (fd < 0)
        return InterruptSignal() != 0 ? PasswordResult::Interrupted : PasswordResult::ReadFailed;
    const PasswordResult status = ReadPasswordFromDescriptor(fd, text, form);
    CloseDescriptor(fd);
    return status;
}

PasswordResult ReadLineFromFile(const char *path, char *line, std::size_t *length) {
    const bool standardInput = path[0] == '-' && path[1] == 0;
    const int fd = standardInput ? 0 : OpenToRead(path);
    long read = -1;
    if (fd >= 0) {
        read = ReadFirstLine(fd, line);
        if (!standardInput)
            CloseDescriptor(fd);
    }
    *length = read > 0 ? static_cast<std::size_t>(read) : 0;
    if (read >= 0)
        return PasswordResult::Ok;
    if (read == kTooLong)
        return PasswordResult::TooLong;
    return InterruptSignal() != 0 ? PasswordResult::Interrupted : PasswordResult::ReadFailed;
}

PasswordResult AskPassword(Terminal &terminal, std::string_view prompt, char *text,
                           PasswordForm *form) {
    char line[kPasswordLine];
    const long length = terminal.ReadLine(prompt, line, sizeof line, true);
    return FromLine(length, line, text, form);
}

} // namespace plat::term
