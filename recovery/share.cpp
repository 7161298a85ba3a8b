// SPDX-License-Identifier: MIT
#include <limits>

#include "nocturo/candidates.h"

namespace noc::recovery {

Share::Share(CandidateSource &source, std::uint64_t share, std::uint64_t shares)
    : source_(source), shares_(shares == 0 ? 1 : shares) {
    share_ = share % shares_;
}

std::optional<std::uint64_t> Share::FirstOwnFrom(std::uint64_t number) const {
    if (shares_ == 1)
        return number;
    const std::uint64_t block = source_.Block();
    const std::uint64_t index = number / block;
    const std::uint64_t owner = index % shares_;
    if (owner == share_)
        return number;
    const std::uint64_t ahead = share_ > owner ? share_ - owner : shares_ - owner + share_;
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    if (index > most - ahead || index + ahead > most / block)
        return std::nullopt;
    return (index + ahead) * block;
}

std::optional<std::uint64_t> Share::Count() {
    const std::optional<std::uint64_t> all = source_.Count();
    if (!all)
        return std::nullopt;
    // Whole rounds of shares blocks give each share one block; what is
    // left of the last round goes to the first shares in turn.
    const std::uint64_t block = source_.Block();
    const std::uint64_t round = block * shares_;
    std::uint64_t own = *all / round * block;
    const std::uint64_t rest = *all % round;
    const std::uint64_t before = share_ * block;
    if (rest > before)
        own += rest - before < block ? rest - before : block;
    return own;
}

std::uint64_t Share::Position() const {
    const std::optional<std::uint64_t> own = FirstOwnFrom(source_.Position());
    return own ? *own : std::numeric_limits<std::uint64_t>::max();
}

bool Share::Seek(std::uint64_t number) {
    const std::optional<std::uint64_t> own = FirstOwnFrom(number);
    return source_.Seek(own ? *own : std::numeric_limits<std::uint64_t>::max());
}

// The source is moved past other shares' blocks before it is asked, so
// that it spends nothing on them (a word list applies no rule there); a
// block that ends without a candidate lets it run into the next, whose
// candidate is then dropped and the search moved on.
SourceResult Share::Next(Candidate &out) {
    for (;;) {
        const std::uint64_t at = source_.Position();
        const std::optional<std::uint64_t> own = FirstOwnFrom(at);
        if (!own)
            return SourceResult::End;
        if (*own != at && !source_.Seek(*own))
            return SourceResult::Failed;
        const SourceResult result = source_.Next(out);
        if (result != SourceResult::Candidate)
            return result;
        if (out.number == *own)
            return result;
        const std::optional<std::uint64_t> mine = FirstOwnFrom(out.number);
        if (mine && *mine == out.number)
            return result;
        SecureWipe(out.text, sizeof out.text);
    }
}

} // namespace noc::recovery
