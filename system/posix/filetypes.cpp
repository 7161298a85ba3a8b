// SPDX-License-Identifier: MIT
// File types on a freedesktop machine: content through libmagic, names and
// the relations between types through the shared MIME-info database
// (globs2, aliases, subclasses, magic, and the per-type descriptions),
// looked up in $XDG_DATA_HOME and $XDG_DATA_DIRS as every desktop does.
#include <algorithm>
#include <cstdlib>
#include <fnmatch.h>
#include <fstream>
#include <magic.h>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "nocturo/posix.h"

namespace plat::posix {
namespace {

constexpr char kUnknownContent[] = "application/octet-stream";

std::string ReadWhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string LowerAscii(std::string text) {
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool HasWildcard(const std::string &pattern) {
    return pattern.find_first_of("*?[") != std::string::npos;
}

struct Glob {
    int weight = 50;
    std::string type;
    std::string pattern;
    bool caseSensitive = false;
};

// One rule of a shared-mime-info magic section: the value (under its mask)
// at some offset in [offset, offset + range).
struct MagicRule {
    unsigned indent = 0;
    std::size_t offset = 0;
    std::size_t range = 1;
    std::string value;
    std::string mask; // empty: every bit counts
};

// The sections of a shared-mime-info magic file: "[priority:type]" headers,
// each followed by rules "[indent]>offset=LLvalue[&mask][~size][+range]"
// whose values are binary and may hold any byte, so every rule is stepped
// over by its declared length.
void ReadMagic(const std::string &data,
               std::unordered_multimap<std::string, std::vector<MagicRule>> *sections) {
    static constexpr char kHead[] = "MIME-Magic\0\n";
    if (data.compare(0, sizeof kHead - 1, std::string(kHead, sizeof kHead - 1)) != 0)
        return;
    std::size_t at = sizeof kHead - 1;
    const auto number = [&data, &at] {
        std::size_t value = 0;
        while (at < data.size() && data[at] >= '0' && data[at] <= '9')
            value = value * 10 + static_cast<std::size_t>(data[at++] - '0');
        return value;
    };
    std::vector<MagicRule> *rules = nullptr;
    while (at < data.size()) {
        if (data[at] == '[') {
            const std::size_t end = data.find("]\n", at);
            if (end == std::string::npos)
                return;
            const std::string header = data.substr(at + 1, end - at - 1);
            const std::size_t colon = header.find(':');
            rules = colon == std::string::npos
                        ? nullptr
                        : &sections->emplace(header.substr(colon + 1), std::vector<MagicRule>{})
                               ->second;
            at = end + 2;
            continue;
        }
        MagicRule rule;
        rule.indent = static_cast<unsigned>(number());
        if (at >= data.size() || data[at] != '>')
            return;
        ++at;
        rule.offset = number();
        if (at + 3 > data.size() || data[at] != '=')
            return;
        const std::size_t length =
            (static_cast<std::size_t>(static_cast<unsigned char>(data[at + 1])) << 8) |
            static_cast<unsigned char>(data[at + 2]);
        at += 3;
        rule.value = data.substr(at, length);
        at += length;
        if (at < data.size() && data[at] == '&') {
            rule.mask = data.substr(at + 1, length);
            at += 1 + length;
        }
        std::size_t wordSize = 1;
        if (at < data.size() && data[at] == '~')
            ++at, wordSize = number();
        if (at < data.size() && data[at] == '+')
            ++at, rule.range = std::max<std::size_t>(1, number());
        if (at >= data.size() || data[at] != '\n')
            return;
        ++at;
        // Values of wider words are stored big-endian; files of this host
        // hold them the other way round.
        if ((wordSize == 2 || wordSize == 4) && length % wordSize == 0) {
            for (std::size_t i = 0; i < length; i += wordSize) {
                std::reverse(rule.value.begin() + static_cast<std::ptrdiff_t>(i),
                             rule.value.begin() + static_cast<std::ptrdiff_t>(i + wordSize));
                if (!rule.mask.empty())
                    std::reverse(rule.mask.begin() + static_cast<std::ptrdiff_t>(i),
                                 rule.mask.begin() + static_cast<std::ptrdiff_t>(i + wordSize));
            }
        }
        if (rules != nullptr && rule.value.size() == length)
            rules->push_back(std::move(rule));
    }
}

bool RuleMatches(const MagicRule &rule, const unsigned char *data, std::size_t size) {
    const std::size_t length = rule.value.size();
    for (std::size_t offset = rule.offset; offset < rule.offset + rule.range; ++offset) {
        if (offset + length > size)
            return false;
        bool same = true;
        for (std::size_t i = 0; i < length && same; ++i) {
            const auto mask = rule.mask.empty() ? 0xFFu : static_cast<unsigned char>(rule.mask[i]);
            same = ((data[offset + i] ^ static_cast<unsigned char>(rule.value[i])) & mask) == 0;
        }
        if (same)
            return true;
    }
    return false;
}

// Rule i matches, and so does one of the rules nested in it, if it has any.
bool TreeMatches(const std::vector<MagicRule> &rules, std::size_t i, const unsigned char *data,
                 std::size_t size) {
    if (!RuleMatches(rules[i], data, size))
        return false;
    bool nested = false;
    for (std::size_t j = i + 1; j < rules.size() && rules[j].indent > rules[i].indent; ++j) {
        if (rules[j].indent != rules[i].indent + 1)
            continue;
        nested = true;
        if (TreeMatches(rules, j, data, size))
            return true;
    }
    return !nested;
}

bool SectionMatches(const std::vector<MagicRule> &rules, const unsigned char *data,
                    std::size_t size) {
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (rules[i].indent == 0 && TreeMatches(rules, i, data, size))
            return true;
    }
    return false;
}

class SharedMimeTypes final : public FileTypes {
  public:
    SharedMimeTypes(std::vector<std::string> mimeDirs) : dirs_(std::move(mimeDirs)) {}
    ~SharedMimeTypes() override {
        for (const Opened *opened : {&magic_, &encoding_}) {
            if (opened->cookie != nullptr)
                magic_close(opened->cookie);
        }
    }
    SharedMimeTypes(const SharedMimeTypes &) = delete;
    SharedMimeTypes &operator=(const SharedMimeTypes &) = delete;

    bool TypeOfContent(const void *data, std::size_t size, Content *content) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        magic_t cookie = Cookie(magic_, kTypeAndEncoding);
        if (cookie == nullptr)
            return false;
        const char *answer = magic_buffer(cookie, data, size);
        if (answer == nullptr)
            return false;
        // "type; charset=name"
        const std::string text(answer);
        const std::size_t semicolon = text.find(';');
        content->type = text.substr(0, semicolon);
        if (content->type.empty())
            content->type = kUnknownContent;
        const std::size_t charset = text.find("charset=");
        content->text = charset != std::string::npos && text.compare(charset + 8, 6, "binary") != 0;
        return true;
    }

    std::vector<std::string> TypesOfName(const char16_t *name) override {
        std::string utf8;
        if (name == nullptr || !ToUtf8(name, &utf8) || utf8.empty())
            return {};
        const std::lock_guard<std::mutex> lock(mutex_);
        Load();
        const std::string lower = LowerAscii(utf8);
        // The heaviest match wins, then the longest pattern, then one that
        // had to match the name's own case ("*.C" over "*.c").
        struct Rank {
            int weight = -1;
            std::size_t length = 0;
            bool caseSensitive = false;
            [[nodiscard]] auto Key() const { return std::tuple(weight, length, caseSensitive); }
        };
        Rank bestRank;
        std::vector<std::string> best;
        const auto consider = [&](const Glob &glob) {
            const Rank rank{glob.weight, glob.pattern.size(), glob.caseSensitive};
            if (rank.Key() < bestRank.Key())
                return;
            if (rank.Key() > bestRank.Key())
                best.clear();
            bestRank = rank;
            if (std::find(best.begin(), best.end(), glob.type) == best.end())
                best.push_back(glob.type);
        };
        // "*.ext" patterns by the name's every suffix that starts at a dot.
        for (std::size_t dot = lower.find('.'); dot != std::string::npos;
             dot = lower.find('.', dot + 1)) {
            const auto range = suffixes_.equal_range(lower.substr(dot));
            for (auto it = range.first; it != range.second; ++it) {
                const Glob &glob = globs_[it->second];
                const std::string &subject = glob.caseSensitive ? utf8 : lower;
                if (subject.compare(subject.size() - (glob.pattern.size() - 1), std::string::npos,
                                    glob.pattern, 1) == 0)
                    consider(glob);
            }
        }
        for (const std::size_t index : others_) {
            const Glob &glob = globs_[index];
            const std::string &subject = glob.caseSensitive ? utf8 : lower;
            if (fnmatch(glob.pattern.c_str(), subject.c_str(), 0) == 0)
                consider(glob);
        }
        return best;
    }

    bool IsA(const std::string &type, const std::string &parent) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        Load();
        const std::string goal = Canonical(parent);
        std::vector<std::string> pending{Canonical(type)};
        std::set<std::string> seen;
        while (!pending.empty()) {
            const std::string next = pending.back();
            pending.pop_back();
            if (next == goal)
                return true;
            if (!seen.insert(next).second)
                continue;
            const auto range = parents_.equal_range(next);
            for (auto it = range.first; it != range.second; ++it)
                pending.push_back(Canonical(it->second));
            if (next.rfind("text/", 0) == 0)
                pending.emplace_back("text/plain");
        }
        return false;
    }

    bool HasSignature(const std::string &type) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        Load();
        return AnyAncestor(type,
                           [this](const std::string &one) { return magic_rules_.count(one) != 0; });
    }

    bool CarriesSignature(const std::string &type, const void *data, std::size_t size) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        Load();
        const auto *bytes = static_cast<const unsigned char *>(data);
        return AnyAncestor(type, [this, bytes, size](const std::string &one) {
            const auto range = magic_rules_.equal_range(one);
            for (auto it = range.first; it != range.second; ++it) {
                if (SectionMatches(it->second, bytes, size))
                    return true;
            }
            return false;
        });
    }

    bool IsText(const void *data, std::size_t size) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The character-set test alone, without the signatures.
        const char *answer = magic_buffer(Cookie(encoding_, kEncodingOnly), data, size);
        return answer != nullptr && std::string_view(answer) != "binary";
    }

    std::u16string Describe(const std::string &type) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        Load();
        const std::string canonical = Canonical(type);
        const auto known = descriptions_.find(canonical);
        if (known != descriptions_.end())
            return known->second;
        std::string description = canonical;
        for (const std::string &dir : dirs_) {
            const std::string xml = ReadWhole(dir + "/" + canonical + ".xml");
            // The first comment without a language is the English one.
            const std::size_t start = xml.find("<comment>");
            const std::size_t end = xml.find("</comment>", start);
            if (start != std::string::npos && end != std::string::npos) {
                description = Unescape(xml.substr(start + 9, end - start - 9));
                break;
            }
        }
        std::u16string wide;
        if (!FromUtf8(description, &wide))
            wide = std::u16string(canonical.begin(), canonical.end());
        return descriptions_.emplace(canonical, wide).first->second;
    }

  private:
    // The outer type only: a compressed file is what it is, not what it
    // holds.
    static constexpr int kTypeAndEncoding =
        MAGIC_MIME_TYPE | MAGIC_MIME_ENCODING | MAGIC_NO_CHECK_COMPRESS | MAGIC_NO_CHECK_ELF;
    static constexpr int kEncodingOnly =
        MAGIC_MIME_ENCODING | MAGIC_NO_CHECK_COMPRESS | MAGIC_NO_CHECK_ELF | MAGIC_NO_CHECK_SOFT |
        MAGIC_NO_CHECK_TAR | MAGIC_NO_CHECK_APPTYPE | MAGIC_NO_CHECK_CDF | MAGIC_NO_CHECK_CSV |
        MAGIC_NO_CHECK_JSON | MAGIC_NO_CHECK_TOKENS;

    struct Opened {
        bool tried = false;
        magic_t cookie = nullptr;
    };

    // A libmagic cookie with these flags, opened on first use; null when
    // libmagic or its database cannot be had.
    static magic_t Cookie(Opened &opened, int flags) {
        if (!opened.tried) {
            opened.tried = true;
            opened.cookie = magic_open(flags);
            if (opened.cookie != nullptr && magic_load(opened.cookie, nullptr) != 0) {
                magic_close(opened.cookie);
                opened.cookie = nullptr;
            }
        }
        return opened.cookie;
    }

    // Whether test holds for type or any type it is a kind of, octet-stream
    // aside, which everything is and which says nothing.
    template <typename Test> bool AnyAncestor(const std::string &type, Test test) {
        std::vector<std::string> pending{Canonical(type)};
        std::set<std::string> seen;
        while (!pending.empty()) {
            const std::string next = pending.back();
            pending.pop_back();
            if (next == kUnknownContent || !seen.insert(next).second)
                continue;
            if (test(next))
                return true;
            const auto range = parents_.equal_range(next);
            for (auto it = range.first; it != range.second; ++it)
                pending.push_back(Canonical(it->second));
        }
        return false;
    }

    static std::string Unescape(std::string text) {
        static const std::pair<const char *, char> kEntities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (const auto &[entity, c] : kEntities) {
            const std::string name(entity);
            for (std::size_t at = text.find(name); at != std::string::npos;
                 at = text.find(name, at + 1))
                text.replace(at, name.size(), 1, c);
        }
        return text;
    }

    std::string Canonical(const std::string &type) const {
        const auto found = aliases_.find(type);
        return found != aliases_.end() ? found->second : type;
    }

    // Every directory's files, the most important first: a directory earlier
    // in the list overrides a later one's alias; globs and relations add up.
    void Load() {
        if (loaded_)
            return;
        loaded_ = true;
        for (const std::string &dir : dirs_) {
            std::istringstream globs(ReadWhole(dir + "/globs2"));
            for (std::string line; std::getline(globs, line);) {
                if (line.empty() || line[0] == '#')
                    continue;
                std::vector<std::string> fields;
                std::istringstream split(line);
                for (std::string field; std::getline(split, field, ':');)
                    fields.push_back(field);
                if (fields.size() < 3 || fields[2] == "__NOGLOBS__")
                    continue;
                Glob glob;
                glob.weight = std::atoi(fields[0].c_str());
                glob.type = fields[1];
                glob.pattern = fields[2];
                glob.caseSensitive = fields.size() > 3 && fields[3].find("cs") != std::string::npos;
                if (!glob.caseSensitive)
                    glob.pattern = LowerAscii(glob.pattern);
                globs_.push_back(glob);
                const std::size_t index = globs_.size() - 1;
                if (glob.pattern.size() > 2 && glob.pattern.compare(0, 2, "*.") == 0 &&
                    !HasWildcard(glob.pattern.substr(1)))
                    suffixes_.emplace(LowerAscii(glob.pattern.substr(1)), index);
                else
                    others_.push_back(index);
            }
            std::istringstream aliases(ReadWhole(dir + "/aliases"));
            for (std::string alias, canonical; aliases >> alias >> canonical;)
                aliases_.emplace(alias, canonical);
            std::istringstream subclasses(ReadWhole(dir + "/subclasses"));
            for (std::string sub, parent; subclasses >> sub >> parent;)
                parents_.emplace(sub, parent);
            ReadMagic(ReadWhole(dir + "/magic"), &magic_rules_);
        }
    }

    std::vector<std::string> dirs_;
    std::mutex mutex_;
    bool loaded_ = false;
    std::vector<Glob> globs_;
    std::unordered_multimap<std::string, std::size_t> suffixes_; // ".ext" -> glob
    std::vector<std::size_t> others_;                            // globs fnmatch must try
    std::map<std::string, std::string> aliases_;
    std::multimap<std::string, std::string> parents_;
    std::unordered_multimap<std::string, std::vector<MagicRule>> magic_rules_;
    std::map<std::string, std::u16string> descriptions_;
    Opened magic_;
    Opened encoding_;
};

std::vector<std::string> XdgMimeDirs() {
    std::vector<std::string> dirs;
    const char *home = std::getenv("XDG_DATA_HOME");
    if (home != nullptr && home[0] == '/') {
        dirs.push_back(std::string(home) + "/mime");
    } else if (const char *user = std::getenv("HOME"); user != nullptr && user[0] == '/') {
        dirs.push_back(std::string(user) + "/.local/share/mime");
    }
    const char *list = std::getenv("XDG_DATA_DIRS");
    std::istringstream split(list != nullptr && list[0] != 0 ? list
                                                             : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(split, dir, ':');) {
        if (!dir.empty() && dir[0] == '/')
            dirs.push_back(dir + "/mime");
    }
    return dirs;
}

} // namespace

FileTypes &SystemFileTypes() {
    static SharedMimeTypes table(XdgMimeDirs());
    return table;
}

std::unique_ptr<FileTypes> FileTypesFrom(std::vector<std::string> mimeDirs) {
    return std::make_unique<SharedMimeTypes>(std::move(mimeDirs));
}

} // namespace plat::posix
