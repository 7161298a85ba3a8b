// SPDX-License-Identifier: MIT
// The files of a shared MIME-info database that take more than a split at
// spaces: the magic sections that tell a type by its bytes, and the globs
// that tell it by a name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plat::mime {

// One rule of a magic section: the value (under its mask) at some offset in
// [offset, offset + range). Rules nested under it are the next ones of a
// deeper indent.
struct MagicRule {
    unsigned indent = 0;
    std::size_t offset = 0;
    std::size_t range = 1;
    std::string value;
    std::string mask; // empty: every bit counts
};

// "[priority:type]" and its rules. It matches when one of its rules at
// indent 0 does, together with one of the rules nested in it, if it has any.
struct MagicSection {
    int priority = 50;
    std::string type;
    std::vector<MagicRule> rules;
};

// The sections of a compiled magic file, in the file's order (the highest
// priority first), added to sections. A file cut short or of another format
// adds what came before the fault.
void ReadMagic(const std::string &data, std::vector<MagicSection> *sections);

[[nodiscard]] bool SectionMatches(const MagicSection &section, const unsigned char *data,
                                  std::size_t size);

// A line of globs2: "weight:type:pattern[:flags]".
struct Glob {
    int weight = 50;
    std::string type;
    std::string pattern; // lower case unless caseSensitive
    bool caseSensitive = false;
};

// Every folder's globs, "*.ext" patterns indexed by their suffix, since
// nearly every name is told by one.
class Globs {
  public:
    void Read(const std::string &globs2);
    // The types of the best match for a UTF-8 name: the heaviest, then the
    // longest pattern, then one that had to match the name's own case
    // ("*.C" over "*.c"). Several when they tie.
    [[nodiscard]] std::vector<std::string> Match(const std::string &name) const;

  private:
    std::vector<Glob> globs_;
    std::unordered_multimap<std::string, std::size_t> suffixes_; // ".ext": glob
    std::vector<std::size_t> others_;                            // globs tried one by one
};

} // namespace plat::mime
