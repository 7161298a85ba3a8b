// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <tuple>

#include "mime_files.h"

namespace plat::mime {
namespace {

std::string LowerAscii(std::string text) {
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool HasWildcard(std::string_view pattern) {
    return pattern.find_first_of("*?[\\") != std::string_view::npos;
}

// The set that opens pattern ('[' first): whether c is in it, and the
// length of the set; 0 when it is never closed, and '[' stands for itself.
std::size_t MatchSet(std::string_view pattern, unsigned char c, bool *in) {
    std::size_t at = 1;
    const bool negated = at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^');
    at += negated ? 1 : 0;
    const auto member = [&pattern, &at] {
        if (pattern[at] == '\\' && at + 1 < pattern.size())
            ++at;
        return static_cast<unsigned char>(pattern[at++]);
    };
    bool found = false;
    for (bool first = true; at < pattern.size() && (first || pattern[at] != ']'); first = false) {
        const unsigned char low = member();
        unsigned char high = low;
        if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
            ++at;
            high = member();
        }
        found = found || (c >= low && c <= high);
    }
    if (at >= pattern.size())
        return 0;
    *in = found != negated;
    return at + 1;
}

// Whether the element of pattern at p ('?', a set, an escaped or a plain
// character) takes the byte c; *length is how much of pattern it spans.
bool ElementTakes(std::string_view pattern, std::size_t p, char c, std::size_t *length) {
    if (pattern[p] == '?') {
        *length = 1;
        return true;
    }
    if (pattern[p] == '[') {
        bool in = false;
        *length = MatchSet(pattern.substr(p), static_cast<unsigned char>(c), &in);
        if (*length != 0)
            return in;
    }
    const bool escaped = pattern[p] == '\\' && p + 1 < pattern.size();
    *length = escaped ? 2 : 1;
    return pattern[p + *length - 1] == c;
}

// fnmatch(3) without flags: '*' any run, '?' any one byte, "[...]" a set
// ('!' or '^' first negates, "a-z" a range, ']' first a member), '\' takes
// the next character as it stands.
bool GlobMatches(std::string_view pattern, std::string_view subject) {
    std::size_t p = 0;
    std::size_t s = 0;
    // Where the last '*' was, and what it has taken so far: on a mismatch
    // it takes one more byte and the rest is tried again.
    std::size_t star = std::string_view::npos;
    std::size_t taken = 0;
    while (s < subject.size()) {
        std::size_t length = 0;
        if (p < pattern.size() && pattern[p] == '*') {
            star = ++p;
            taken = s;
        } else if (p < pattern.size() && ElementTakes(pattern, p, subject[s], &length)) {
            p += length;
            ++s;
        } else if (star != std::string_view::npos) {
            p = star;
            s = ++taken;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

void Globs::Read(const std::string &globs2) {
    std::istringstream lines(globs2);
    for (std::string line; std::getline(lines, line);) {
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
        glob.caseSensitive = fields.size() > 3 && fields[3].find("cs") != std::string::npos;
        glob.pattern = glob.caseSensitive ? fields[2] : LowerAscii(fields[2]);
        const std::size_t index = globs_.size();
        if (glob.pattern.size() > 2 && glob.pattern.compare(0, 2, "*.") == 0 &&
            !HasWildcard(std::string_view(glob.pattern).substr(1)))
            suffixes_.emplace(LowerAscii(glob.pattern.substr(1)), index);
        else
            others_.push_back(index);
        globs_.push_back(std::move(glob));
    }
}

std::vector<std::string> Globs::Match(const std::string &name) const {
    const std::string lower = LowerAscii(name);
    using Rank = std::tuple<int, std::size_t, bool>; // weight, length, case
    Rank bestRank{-1, 0, false};
    std::vector<std::string> best;
    const auto consider = [&](const Glob &glob) {
        const Rank rank{glob.weight, glob.pattern.size(), glob.caseSensitive};
        if (rank < bestRank)
            return;
        if (rank > bestRank)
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
            const std::string &subject = glob.caseSensitive ? name : lower;
            if (subject.compare(dot, std::string::npos, glob.pattern, 1) == 0)
                consider(glob);
        }
    }
    for (const std::size_t index : others_) {
        const Glob &glob = globs_[index];
        if (GlobMatches(glob.pattern, glob.caseSensitive ? name : lower))
            consider(glob);
    }
    return best;
}

} // namespace plat::mime
