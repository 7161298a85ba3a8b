// SPDX-License-Identifier: MIT
#include "session.h"

#include <cstring>
#include <sstream>
#include <vector>

#include "nocturo/filejob.h"
#include "nocturo/heap.h"
#include "nocturo/keying.h"
#include "nocturo/services.h"
#include "nocturo/system.h"
#include "nocturo/wipe.h"

namespace cli {
namespace {

constexpr char kFirstLine[] = "nocturo-recover-session 1";
constexpr char kDigits[] = "0123456789abcdef";

// Values as hex: a path or a mask may hold any byte, a line ending too.
std::string Hex(std::string_view bytes) {
    std::string hex;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 15]);
    }
    return hex;
}

int Nibble(char c) {
    const char *at = std::strchr(kDigits, c);
    return c != 0 && at != nullptr ? static_cast<int>(at - kDigits) : -1;
}

bool FromHex(std::string_view hex, std::string *bytes) {
    bytes->clear();
    if (hex.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = Nibble(hex[i]);
        const int low = Nibble(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes->push_back(static_cast<char>(high << 4 | low));
    }
    return true;
}

void Put(std::ostringstream &out, const char *key, const std::optional<std::string> &value) {
    if (value)
        out << key << ' ' << Hex(*value) << '\n';
}

void Put(std::ostringstream &out, const char *key, bool value) {
    if (value)
        out << key << '\n';
}

// One found: its container, its number, whether by key, the password and
// the key in hex, in a secret block of its own.
bool ParseFound(std::istringstream &line, noc::recovery::Opened *opened) {
    std::string password;
    std::string key;
    int byKey = 0;
    line >> opened->container >> opened->number >> byKey >> password >> key;
    std::string bytes;
    auto secret = std::make_shared<noc::HeapBlock>(noc::kPasswordCopy + 8);
    if (!line || secret->Data() == nullptr || !FromHex(password, &bytes) ||
        bytes.size() >= noc::kPasswordCopy)
        return false;
    secret->Use(secret->Size());
    std::memset(secret->Data(), 0, secret->Size());
    std::memcpy(secret->Data(), bytes.data(), bytes.size());
    noc::SecureWipe(bytes.data(), bytes.size());
    noc::SecureWipe(password.data(), password.size());
    if (!FromHex(key, &bytes) || bytes.size() != 8)
        return false;
    std::memcpy(secret->Data() + noc::kPasswordCopy, bytes.data(), 8);
    opened->byKey = byKey != 0;
    opened->secret = std::move(secret);
    return true;
}

bool ParseLine(const std::string &key, std::istringstream &line, Session *session) {
    Options &options = session->options;
    RecoverOptions &r = options.recover;
    auto value = [&line](std::optional<std::string> *to) {
        std::string hex;
        std::string bytes;
        line >> hex;
        if (!FromHex(hex, &bytes))
            return false;
        *to = std::move(bytes);
        return true;
    };
    if (key == "container") {
        std::optional<std::string> path;
        if (!value(&path))
            return false;
        options.operands.push_back(*path);
        return true;
    }
    const struct {
        const char *key;
        std::optional<std::string> *to;
    } texts[] = {{"mask", &r.mask},         {"custom1", &r.custom[0]},
                 {"custom2", &r.custom[1]}, {"custom3", &r.custom[2]},
                 {"custom4", &r.custom[3]}, {"wordlist", &r.wordList},
                 {"rules", &r.rules},       {"near", &r.near},
                 {"node", &r.node},         {"expect-magic", &r.expectMagic}};
    for (const auto &text : texts) {
        if (key == text.key)
            return value(text.to);
    }
    const struct {
        const char *key;
        bool *to;
    } flags[] = {
        {"increment", &r.increment}, {"all-keys", &r.allKeys}, {"expect-text", &r.expectText}};
    for (const auto &flag : flags) {
        if (key == flag.key)
            return *flag.to = true;
    }
    noc::recovery::SearchPosition &position = session->position;
    if (key == "near-check")
        line >> session->nearCheck;
    else if (key == "codepage")
        line >> options.codePage;
    else if (key == "chunk")
        line >> position.chunk;
    else if (key == "first-open")
        line >> position.firstOpen;
    else if (key == "tried")
        line >> position.tried;
    else if (key == "done")
        for (std::uint64_t chunk = 0; line >> chunk;)
            position.doneAbove.push_back(chunk);
    else if (key == "near-misses")
        for (std::uint64_t count = 0; line >> count;)
            session->nearMisses.push_back(count);
    else if (key == "found")
        return ParseFound(line, &session->found.emplace_back());
    else
        return false;
    return !line.fail() || line.eof();
}

} // namespace

bool IsSessionName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name[0] == '.')
        return false;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

std::string FormatSession(const Session &session) {
    const Options &options = session.options;
    const RecoverOptions &r = options.recover;
    std::ostringstream out;
    out << kFirstLine << '\n';
    for (const std::string &operand : options.operands)
        out << "container " << Hex(operand) << '\n';
    out << "codepage " << options.codePage << '\n';
    Put(out, "mask", r.mask);
    for (std::size_t i = 0; i < 4; ++i)
        Put(out, ("custom" + std::to_string(i + 1)).c_str(), r.custom[i]);
    Put(out, "increment", r.increment);
    Put(out, "wordlist", r.wordList);
    Put(out, "rules", r.rules);
    Put(out, "near", r.near);
    Put(out, "all-keys", r.allKeys);
    Put(out, "expect-text", r.expectText);
    Put(out, "expect-magic", r.expectMagic);
    Put(out, "node", r.node);
    if (!session.nearCheck.empty())
        out << "near-check " << session.nearCheck << '\n';
    const noc::recovery::SearchPosition &position = session.position;
    out << "chunk " << position.chunk << "\nfirst-open " << position.firstOpen << "\ntried "
        << position.tried << "\ndone";
    for (const std::uint64_t chunk : position.doneAbove)
        out << ' ' << chunk;
    out << "\nnear-misses";
    for (const std::uint64_t count : session.nearMisses)
        out << ' ' << count;
    out << '\n';
    for (const noc::recovery::Opened &opened : session.found) {
        const std::string_view password(opened.Password());
        const std::string_view key(reinterpret_cast<const char *>(opened.Key()), 8);
        out << "found " << opened.container << ' ' << opened.number << ' ' << (opened.byKey ? 1 : 0)
            << ' ' << (password.empty() ? "" : Hex(password)) << ' ' << Hex(key) << '\n';
    }
    return out.str();
}

bool ParseSession(std::string_view text, Session *session) {
    *session = Session{};
    session->options.command = Command::Recover;
    std::istringstream lines{std::string(text)};
    std::string line;
    if (!std::getline(lines, line) || line != kFirstLine)
        return false;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (!key.empty() && !ParseLine(key, words, session))
            return false;
        noc::SecureWipe(line.data(), line.size());
    }
    return !session->options.operands.empty();
}

std::u16string SessionPath(std::string_view name) {
    const std::u16string state = plat::StateFolder();
    if (state.empty())
        return {};
    const char16_t separator = plat::FilesInForce().NativeSeparators()[0];
    return state + separator + u"sessions" + separator + std::u16string(name.begin(), name.end());
}

bool SaveSession(const std::u16string &path, const Session &session, std::u16string *reason) {
    plat::Files &files = plat::FilesInForce();
    char16_t why[noc::kReasonCapacity] = {};
    const auto said = [&] {
        (void)files.Reason(why, noc::kReasonCapacity);
        *reason = why;
        return false;
    };
    // Its folders are the owner's alone, as the file is; those missing are
    // made from the first that exists on.
    std::vector<std::u16string> missing;
    for (std::u16string folder = path.substr(0, path.find_last_of(files.NativeSeparators()[0]));
         !folder.empty() && !files.IsFolder(folder.c_str());
         folder = folder.substr(0, folder.find_last_of(files.NativeSeparators()[0])))
        missing.push_back(folder);
    for (auto each = missing.rbegin(); each != missing.rend(); ++each) {
        if (!files.MakeFolder(each->c_str(), 0700))
            return said();
    }
    std::string text = FormatSession(session);
    plat::File *file =
        files.CreateForWriting(path.c_str(), plat::CreateMode::ReplaceExisting, 0600);
    if (file == nullptr) {
        noc::SecureWipe(text.data(), text.size());
        return said();
    }
    std::uint32_t stored = 0;
    const bool written =
        files.Write(file, text.data(), static_cast<std::uint32_t>(text.size()), &stored) &&
        stored == text.size() && files.Commit(file);
    noc::SecureWipe(text.data(), text.size());
    if (!written)
        (void)said();
    (void)files.Close(file);
    if (!written)
        (void)files.Delete(path.c_str());
    return written;
}

bool LoadSession(const std::u16string &path, Session *session, std::u16string *reason) {
    plat::Files &files = plat::FilesInForce();
    char16_t why[noc::kReasonCapacity] = {};
    plat::File *file = files.OpenForReading(path.c_str());
    if (file == nullptr) {
        (void)files.Reason(why, noc::kReasonCapacity);
        *reason = why;
        return false;
    }
    std::string text;
    char piece[4096];
    std::uint32_t read = 0;
    bool fine = true;
    while ((fine = files.Read(file, piece, sizeof piece, &read)) && read > 0)
        text.append(piece, read);
    if (!fine) {
        (void)files.Reason(why, noc::kReasonCapacity);
        *reason = why;
    }
    (void)files.Close(file);
    const bool parsed = fine && ParseSession(text, session);
    noc::SecureWipe(text.data(), text.size());
    noc::SecureWipe(piece, sizeof piece);
    if (fine && !parsed)
        *reason = u"not a session of this program";
    return parsed;
}

std::string NearCheck(const std::string &typed, unsigned codePage) {
    std::u16string wide;
    if (!plat::FromUtf8(typed, &wide))
        return {};
    noc::HeapBlock text(noc::kPasswordCopy);
    if (text.Data() == nullptr)
        return {};
    text.Use(noc::kPasswordCopy);
    char *password = reinterpret_cast<char *>(text.Data());
    (void)plat::WideToCodePage(codePage, wide.c_str(), password, noc::kPasswordBytes);
    noc::SecureWipe(wide.data(), wide.size() * sizeof(char16_t));
    noc::SubkeyTable *table = nullptr;
    std::uint8_t key[8] = {};
    const bool made = noc::PrepareSessionKey(&table, key, password) >= 0;
    noc::SecureWipe(key, sizeof key);
    if (!made)
        return {};
    const std::uint8_t zero[8] = {};
    std::uint8_t block[8];
    noc::DesEncryptBlock(block, zero, table);
    noc::FreeSubkeyTable(&table);
    return Hex(std::string(reinterpret_cast<const char *>(block), 4));
}

} // namespace cli
