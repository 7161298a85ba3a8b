// SPDX-License-Identifier: MIT
#include "nocturo/mime_database.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <unordered_map>

#include "mime_files.h"

namespace plat {
namespace {

constexpr char kUnknownContent[] = "application/octet-stream";
constexpr char kPlainText[] = "text/plain";

std::string ReadWhole(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Unescape(std::string text) {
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

// The first comment of a type's description without a language: the
// English one. Empty when there is none.
std::string EnglishComment(const std::string &xml) {
    const std::size_t start = xml.find("<comment>");
    const std::size_t end = xml.find("</comment>", start);
    if (start == std::string::npos || end == std::string::npos)
        return {};
    return Unescape(xml.substr(start + 9, end - start - 9));
}

} // namespace

struct MimeDatabaseTypes::Database {
    mime::Globs globs;
    std::map<std::string, std::string> aliases;
    std::multimap<std::string, std::string> parents;
    std::vector<mime::MagicSection> magic;
    std::unordered_multimap<std::string, std::size_t> sectionsOf; // type: its sections

    // Every folder's files, the most important first: a folder earlier in
    // the list keeps its alias over a later one's; globs and relations add
    // up.
    void Read(const std::filesystem::path &dir) {
        globs.Read(ReadWhole(dir / "globs2"));
        std::istringstream aliasLines(ReadWhole(dir / "aliases"));
        for (std::string alias, canonical; aliasLines >> alias >> canonical;)
            aliases.emplace(alias, canonical);
        std::istringstream subclassLines(ReadWhole(dir / "subclasses"));
        for (std::string sub, parent; subclassLines >> sub >> parent;)
            parents.emplace(sub, parent);
        const std::size_t first = magic.size();
        mime::ReadMagic(ReadWhole(dir / "magic"), &magic);
        for (std::size_t i = first; i < magic.size(); ++i)
            sectionsOf.emplace(magic[i].type, i);
    }

    std::string Canonical(const std::string &type) const {
        const auto found = aliases.find(type);
        return found != aliases.end() ? found->second : type;
    }

    // The canonical names of type and of every type it is a kind of, type
    // first; every text/* type is a kind of text/plain when withText.
    std::vector<std::string> Lineage(const std::string &type, bool withText) const {
        std::vector<std::string> pending{Canonical(type)};
        std::vector<std::string> lineage;
        std::set<std::string> seen;
        while (!pending.empty()) {
            const std::string next = pending.back();
            pending.pop_back();
            if (!seen.insert(next).second)
                continue;
            lineage.push_back(next);
            const auto range = parents.equal_range(next);
            for (auto it = range.first; it != range.second; ++it)
                pending.push_back(Canonical(it->second));
            if (withText && next.rfind("text/", 0) == 0)
                pending.emplace_back(kPlainText);
        }
        return lineage;
    }

    // Whether test holds for one of type's sections or of a type it is a
    // kind of, octet-stream aside, which everything is and which says
    // nothing.
    template <typename Test> bool AnySection(const std::string &type, Test test) const {
        for (const std::string &one : Lineage(type, false)) {
            if (one == kUnknownContent)
                continue;
            const auto range = sectionsOf.equal_range(one);
            for (auto it = range.first; it != range.second; ++it) {
                if (test(magic[it->second]))
                    return true;
            }
        }
        return false;
    }

    // Every section of type or of a type it is a kind of, octet-stream aside.
    template <typename Visit> void EachSection(const std::string &type, Visit visit) const {
        for (const std::string &one : Lineage(type, false)) {
            if (one == kUnknownContent)
                continue;
            const auto range = sectionsOf.equal_range(one);
            for (auto it = range.first; it != range.second; ++it)
                visit(magic[it->second]);
        }
    }

    bool IsA(const std::string &type, const std::string &parent) const {
        const std::vector<std::string> lineage = Lineage(type, true);
        return std::find(lineage.begin(), lineage.end(), Canonical(parent)) != lineage.end();
    }

    // The type of the highest priority whose section matches; of two of
    // the same priority the one that is a kind of the other. Empty: none.
    std::string BestMagic(const unsigned char *data, std::size_t size) const {
        const mime::MagicSection *best = nullptr;
        for (const mime::MagicSection &section : magic) {
            if (best != nullptr && section.priority < best->priority)
                continue;
            if (!mime::SectionMatches(section, data, size))
                continue;
            if (best == nullptr || section.priority > best->priority ||
                (section.type != best->type && IsA(section.type, best->type)))
                best = &section;
        }
        return best != nullptr ? Canonical(best->type) : std::string();
    }
};

MimeDatabaseTypes::MimeDatabaseTypes(std::vector<std::filesystem::path> mimeDirs)
    : dirs_(std::move(mimeDirs)) {}

MimeDatabaseTypes::~MimeDatabaseTypes() = default;

const MimeDatabaseTypes::Database &MimeDatabaseTypes::Loaded() {
    std::call_once(loading_, [this] {
        auto database = std::make_unique<Database>();
        for (const std::filesystem::path &dir : dirs_)
            database->Read(dir);
        database_ = std::move(database);
    });
    return *database_;
}

bool MimeDatabaseTypes::TypeOfContent(const void *data, std::size_t size, Content *content) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    content->text = LooksLikeText(data, size);
    content->type = Loaded().BestMagic(bytes, size);
    if (content->type.empty())
        content->type = content->text ? kPlainText : kUnknownContent;
    return true;
}

bool MimeDatabaseTypes::IsText(const void *data, std::size_t size) {
    return LooksLikeText(data, size);
}

std::vector<std::string> MimeDatabaseTypes::TypesOfName(const char16_t *name) {
    std::string utf8;
    if (name == nullptr || !NameInUtf8(name, &utf8) || utf8.empty())
        return {};
    return Loaded().globs.Match(utf8);
}

bool MimeDatabaseTypes::IsA(const std::string &type, const std::string &parent) {
    return Loaded().IsA(type, parent);
}

bool MimeDatabaseTypes::HasSignature(const std::string &type) {
    return Loaded().AnySection(type, [](const mime::MagicSection &) { return true; });
}

bool MimeDatabaseTypes::CarriesSignature(const std::string &type, const void *data,
                                         std::size_t size) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    return Loaded().AnySection(type, [bytes, size](const mime::MagicSection &section) {
        return mime::SectionMatches(section, bytes, size);
    });
}

namespace {

// What rule, a way a section can begin to match, fixes of a file's first
// eight bytes. A rule nested in it may fix more; leaving that out only
// makes the pattern weaker, never wrong.
FileTypes::StartPattern StartOf(const mime::MagicRule &rule) {
    FileTypes::StartPattern pattern{};
    if (rule.range != 1)
        return pattern; // at one of several offsets: no byte is sure
    for (std::size_t i = 0; i < rule.value.size() && rule.offset + i < 8; ++i) {
        const auto mask = rule.mask.empty() ? 0xFFu : static_cast<unsigned char>(rule.mask[i]);
        pattern.mask[rule.offset + i] = static_cast<std::uint8_t>(mask);
        pattern.value[rule.offset + i] =
            static_cast<std::uint8_t>(static_cast<unsigned char>(rule.value[i]) & mask);
    }
    return pattern;
}

bool FixesNothing(const FileTypes::StartPattern &pattern) {
    return std::all_of(std::begin(pattern.mask), std::end(pattern.mask),
                       [](std::uint8_t m) { return m == 0; });
}

} // namespace

std::vector<FileTypes::StartPattern> MimeDatabaseTypes::SignatureStarts(const std::string &type) {
    std::vector<StartPattern> patterns;
    bool unsure = false;
    Loaded().EachSection(type, [&](const mime::MagicSection &section) {
        for (const mime::MagicRule &rule : section.rules) {
            if (rule.indent != 0)
                continue;
            const StartPattern pattern = StartOf(rule);
            unsure = unsure || FixesNothing(pattern);
            if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end())
                patterns.push_back(pattern);
        }
    });
    if (unsure)
        patterns.clear();
    return patterns;
}

std::u16string MimeDatabaseTypes::Describe(const std::string &type) {
    const std::string canonical = Loaded().Canonical(type);
    const std::lock_guard<std::mutex> lock(describing_);
    const auto known = descriptions_.find(canonical);
    if (known != descriptions_.end())
        return known->second;
    std::string description;
    for (const std::filesystem::path &dir : dirs_) {
        description = EnglishComment(ReadWhole(dir / (canonical + ".xml")));
        if (!description.empty())
            break;
    }
    std::u16string text;
    if (description.empty() || !TextFromUtf8(description, &text))
        text = std::u16string(canonical.begin(), canonical.end());
    return descriptions_.emplace(canonical, text).first->second;
}

} // namespace plat
