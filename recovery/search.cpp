// SPDX-License-Identifier: MIT
#include "nocturo/search.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <set>

#include "nocturo/container.h"
#include "nocturo/filejob.h"
#include "nocturo/keying.h"
#include "nocturo/lanes.h"
#include "nocturo/mime_database.h"
#include "nocturo/services.h"
#include "nocturo/wipe.h"

namespace noc::recovery {
namespace {

constexpr char kNoType[] = "application/octet-stream";
constexpr char kText[] = "text/plain";
constexpr int kPad = 0x20;
// The most candidates a lane holds at once: the widest kernel's batch.
constexpr std::size_t kBatch = 256;
// What a hit on a text target restores first: eight DES, where the full
// check's sample takes 512.
constexpr std::size_t kTextProbe = 64;
constexpr std::uint64_t kKeySpace = std::uint64_t{1} << 56;
// Below this many hits held, each is judged on its own: the screen's batches
// cost as much whether they hold one hit or 256.
constexpr std::size_t kScreenAtLeast = 4;
constexpr std::uint8_t kSpaces[8] = {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};

unsigned Bits(const KeystreamTarget &target) {
    unsigned bits = 0;
    for (const std::uint8_t m : target.mask)
        bits += static_cast<unsigned>(std::popcount(m));
    return bits;
}

bool Meets(const std::uint8_t keystream[8], const KeystreamTarget &target) {
    for (int i = 0; i < 8; ++i) {
        if (((keystream[i] ^ target.value[i]) & target.mask[i]) != 0)
            return false;
    }
    return true;
}

// The system's words for the call that failed last, asked right after it.
std::u16string Reason() {
    char16_t reason[kReasonCapacity] = {};
    (void)plat::FilesInForce().Reason(reason, kReasonCapacity);
    return reason;
}

// The first bytes of the body, the file standing at it.
bool ReadBody(plat::File *file, std::vector<std::uint8_t> &body) {
    body.assign(kSampleSize, 0);
    std::uint32_t filled = 0;
    while (filled < kSampleSize) {
        std::uint32_t read = 0;
        if (!plat::FilesInForce().Read(file, body.data() + filled, kSampleSize - filled, &read))
            return false;
        if (read == 0)
            break;
        filled += read;
    }
    body.resize(filled);
    return true;
}

TargetError FromOutcome(JobOutcome outcome) {
    switch (outcome) {
    case JobOutcome::InputUnopened:
        return TargetError::InputUnopened;
    case JobOutcome::ReadFailed:
        return TargetError::ReadFailed;
    default:
        return TargetError::NotAContainer;
    }
}

using Pattern = plat::FileTypes::StartPattern;

// The patterns of the owner's claim: text's, or the magic's first bytes.
std::vector<Pattern> ClaimStarts(const ContentClaim &claim) {
    if (claim.text)
        return TextStarts();
    Pattern pattern{};
    for (std::size_t i = 0; i < claim.magic.size() && i < 8; ++i) {
        pattern.value[i] = claim.magic[i];
        pattern.mask[i] = 0xFF;
    }
    return {pattern};
}

// The patterns of the types the stored name implies; false when they tell
// nothing for sure.
TargetError TypeStarts(SearchContainer &container, std::vector<Pattern> &patterns) {
    const char16_t *name = StoredFileName(container.storedName.c_str());
    if (name[0] == 0 || EndsWithContainerExtension(name))
        return TargetError::UnknownType;
    plat::FileTypes &types = plat::FileTypesInForce();
    std::vector<std::string> named;
    for (std::string &type : types.TypesOfName(name)) {
        if (type != kNoType)
            named.push_back(std::move(type));
    }
    if (named.empty())
        return TargetError::UnknownType;
    container.expected = WithArticle(types.Describe(named.front()));
    for (const std::string &type : named) {
        if (types.IsA(type, kText)) {
            container.text = true;
            continue;
        }
        const std::vector<Pattern> starts = types.SignatureStarts(type);
        if (starts.empty())
            return TargetError::NoSureBits;
        patterns.insert(patterns.end(), starts.begin(), starts.end());
    }
    if (container.text) {
        const std::vector<Pattern> text = TextStarts();
        patterns.insert(patterns.end(), text.begin(), text.end());
    }
    return TargetError::None;
}

// Whether every file that begins as narrow says begins as wide says too:
// wide fixes no more bits, and the same values there.
bool Covers(const Pattern &wide, const Pattern &narrow) {
    for (std::size_t i = 0; i < 8; ++i) {
        if ((wide.mask[i] & ~narrow.mask[i]) != 0 ||
            ((wide.value[i] ^ narrow.value[i]) & wide.mask[i]) != 0)
            return false;
    }
    return true;
}

// The patterns no other one covers: a JPEG's FF D8 FF adds nothing to its
// FF D8 but a second target to test.
std::vector<Pattern> Widest(const std::vector<Pattern> &patterns) {
    std::vector<Pattern> widest;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        bool covered = false;
        for (std::size_t j = 0; j < patterns.size() && !covered; ++j) {
            // Of two equal ones, the first stays.
            covered = j != i && Covers(patterns[j], patterns[i]) &&
                      (j < i || !Covers(patterns[i], patterns[j]));
        }
        if (!covered)
            widest.push_back(patterns[i]);
    }
    return widest;
}

// What keystream block 0 must be for the body to begin as each pattern says.
void SettleTargets(SearchContainer &container, const std::vector<Pattern> &patterns) {
    container.fewestBits = 64;
    for (const Pattern &pattern : Widest(patterns)) {
        KeystreamTarget target{};
        for (std::size_t i = 0; i < 8; ++i) {
            target.mask[i] = pattern.mask[i];
            target.value[i] =
                static_cast<std::uint8_t>((container.body[i] ^ pattern.value[i]) & pattern.mask[i]);
        }
        container.fewestBits = std::min(container.fewestBits, Bits(target));
        container.targets.push_back(target);
    }
}

} // namespace

std::vector<plat::FileTypes::StartPattern> TextStarts() {
    Pattern ascii{};
    std::memset(ascii.mask, 0x80, sizeof ascii.mask);
    const Pattern utf8{{0xEF, 0xBB, 0xBF}, {0xFF, 0xFF, 0xFF}};
    const Pattern utf16Little{{0xFF, 0xFE}, {0xFF, 0xFF}};
    const Pattern utf16Big{{0xFE, 0xFF}, {0xFF, 0xFF}};
    return {ascii, utf8, utf16Little, utf16Big};
}

TargetResult PrepareContainer(const char16_t *path, const ContentClaim *claim) {
    TargetResult result;
    SearchContainer &container = result.container;
    container.path = path;
    char16_t stored[kNameCapacity] = {};
    char16_t reason[kReasonCapacity] = {};
    const OpenedContainer opened = OpenContainer(path, KeepOpen::Yes, stored, reason);
    plat::Files &files = plat::FilesInForce();
    if (opened.outcome != JobOutcome::Done) {
        result.error = FromOutcome(opened.outcome);
        result.reason = reason;
        if (opened.file != nullptr)
            (void)files.Close(opened.file);
        return result;
    }
    container.storedName = stored;
    std::uint64_t size = 0;
    const bool read = files.Identify(opened.file, &container.identity) &&
                      files.Size(opened.file, &size) && ReadBody(opened.file, container.body);
    if (!read)
        result.reason = Reason();
    (void)files.Close(opened.file);
    if (!read) {
        result.error = TargetError::ReadFailed;
        return result;
    }
    container.bodySize = size - HeaderSize(opened.pathLength);
    if (container.body.size() < kLeastSample) {
        result.error = TargetError::ShortBody;
        return result;
    }
    std::vector<Pattern> patterns;
    if (claim != nullptr) {
        container.claim = *claim;
        container.text = claim->text;
        container.expected = claim->text ? u"text" : u"a file of the signature given";
        patterns = ClaimStarts(*claim);
    } else {
        result.error = TypeStarts(container, patterns);
        if (result.error != TargetError::None)
            return result;
    }
    SettleTargets(container, patterns);
    if (container.fewestBits < kLeastTargetBits)
        result.error = TargetError::TooFewBits;
    return result;
}

std::uint64_t ChunkFor(std::uint64_t block, bool shared, bool allKeys) {
    if (allKeys)
        return std::uint64_t{1} << 22;
    // A stream's lanes take turns at it: a turn is one batch.
    const std::uint64_t want = shared ? kBatch : std::uint64_t{1} << 18;
    block = std::max<std::uint64_t>(block, 1);
    return std::max<std::uint64_t>(1, want / block) * block;
}

const char *Opened::Password() const {
    return reinterpret_cast<const char *>(secret->Data());
}

const std::uint8_t *Opened::Key() const {
    return secret->Data() + kPasswordCopy;
}

struct Search::Shared {
    mutable std::mutex mutex; // guards what follows, up to the atomics
    std::uint64_t nextChunk = 0;
    std::uint64_t endChunk = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t firstOpen = 0;
    std::set<std::uint64_t> done; // above firstOpen
    std::uint64_t tried = 0;
    std::vector<char> opened;
    std::vector<Opened> found;
    std::vector<Opened> close;
    std::vector<KeystreamTarget> targets;
    std::vector<std::size_t> owners; // each target's container
    bool failed = false;
    std::u16string failure;
    bool cancelled = false;

    std::mutex sourceTurn; // a shared source's reader
    std::unique_ptr<CandidateSource> source;

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> generation{0}; // of targets
    std::atomic<std::uint64_t> triedNow{0};
    std::unique_ptr<std::atomic<std::uint64_t>[]> nearMisses;

    // The targets of the containers not opened yet.
    void Gather(const std::vector<SearchContainer> &containers) {
        targets.clear();
        owners.clear();
        for (std::size_t c = 0; c < containers.size(); ++c) {
            if (opened[c] != 0)
                continue;
            for (const KeystreamTarget &target : containers[c].targets) {
                targets.push_back(target);
                owners.push_back(c);
            }
        }
        generation.fetch_add(1);
    }
};

// The hits a lane holds for the screen, kBatch at most: each one's key
// (a password's first key and MAC block, or a final key), its candidate,
// and what the screen works out of them. All of it secret but the numbers.
struct Held {
    std::size_t count = 0;
    Candidate *candidates = nullptr;
    std::uint8_t *keys = nullptr;
    std::uint8_t *blocks = nullptr;
    std::uint8_t *finals = nullptr;    // final keys
    std::uint8_t *keystream = nullptr; // keystream block 0 under each
    std::uint8_t *met = nullptr;       // the final keys of those that met a container's target
    std::uint8_t *stream = nullptr;    // a block of keystream of each of those
    std::uint8_t *plain = nullptr;     // kTextProbe bytes each of those restore
    std::uint8_t *chained = nullptr;   // one ciphertext block on every lane
    std::uint64_t numbers[kBatch] = {};
    std::size_t picked[kBatch] = {}; // which hits met the container screened
    bool byKey[kBatch] = {};         // no candidate: a key of the key space

    static constexpr std::size_t kBytesEach = sizeof(Candidate) + 7 * 8 + kTextProbe;
};

// A lane's own: its source, its batch of candidates and their keys in
// secret memory, its held hits, its copy of the targets, its sample.
struct Search::Lane {
    std::unique_ptr<CandidateSource> source;
    HeapBlock memory{kBatch * (sizeof(Candidate) + 32)};
    HeapBlock heldMemory{kBatch * Held::kBytesEach};
    HeapBlock sample{kSampleSize};
    Candidate *candidates = nullptr;
    std::uint8_t *firstKeys = nullptr;
    std::uint8_t *blocks = nullptr;
    std::uint8_t *keys = nullptr;
    std::uint8_t *forms = nullptr; // a short run's candidates
    Held held;
    std::vector<KeystreamTarget> targets;
    std::vector<std::size_t> owners;
    std::uint64_t generation = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t hits[kBatch / 64] = {};
    std::size_t picked[kBatch] = {}; // which candidates a kernel call holds

    Lane() {
        if (memory.Data() == nullptr || heldMemory.Data() == nullptr)
            return;
        memory.Use(memory.Size());
        candidates = new (memory.Data()) Candidate[kBatch];
        firstKeys = memory.Data() + kBatch * sizeof(Candidate);
        blocks = firstKeys + 8 * kBatch;
        keys = blocks + 8 * kBatch;
        forms = keys + 8 * kBatch;
        heldMemory.Use(heldMemory.Size());
        held.candidates = new (heldMemory.Data()) Candidate[kBatch];
        std::uint8_t *next = heldMemory.Data() + kBatch * sizeof(Candidate);
        for (std::uint8_t **part : {&held.keys, &held.blocks, &held.finals, &held.keystream,
                                    &held.met, &held.stream, &held.chained}) {
            *part = next;
            next += 8 * kBatch;
        }
        held.plain = next;
    }
    ~Lane() {
        if (candidates != nullptr) {
            std::destroy_n(candidates, kBatch);
            std::destroy_n(held.candidates, kBatch);
        }
    }
    Lane(const Lane &) = delete;
    Lane &operator=(const Lane &) = delete;
    [[nodiscard]] bool Ready() const { return candidates != nullptr && sample.Data() != nullptr; }
};

Search::Search(std::vector<SearchContainer> containers, SourceMaker make, bool shared,
               SearchPosition from)
    : containers_(std::move(containers)), make_(std::move(make)), shared_(shared),
      state_(std::make_unique<Shared>()) {
    std::unique_ptr<CandidateSource> probe = make_ ? make_() : nullptr;
    if (probe != nullptr) {
        count_ = probe->Count();
        chunk_ = from.chunk != 0 ? from.chunk : ChunkFor(probe->Block(), shared_, false);
        if (shared_)
            state_->source = std::move(probe);
    }
    if (chunk_ == 0)
        chunk_ = ChunkFor(1, shared_, false);
    state_->nextChunk = state_->firstOpen = from.firstOpen;
    state_->done.insert(from.doneAbove.begin(), from.doneAbove.end());
    state_->tried = from.tried;
    if (count_)
        state_->endChunk = (*count_ + chunk_ - 1) / chunk_;
    state_->opened.assign(containers_.size(), 0);
    state_->nearMisses = std::make_unique<std::atomic<std::uint64_t>[]>(containers_.size());
    for (std::size_t c = 0; c < containers_.size(); ++c)
        state_->nearMisses[c] = containers_[c].nearMisses;
    state_->triedNow = from.tried;
    state_->Gather(containers_);
}

Search::Search(std::vector<SearchContainer> containers, SearchPosition from)
    : Search(std::move(containers), SourceMaker{}, false, from) {
    allKeys_ = true;
    count_ = kKeySpace;
    chunk_ = from.chunk != 0 ? from.chunk : ChunkFor(1, false, true);
    state_->endChunk = (kKeySpace + chunk_ - 1) / chunk_;
}

Search::~Search() = default;

void Search::Cancel() {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->cancelled = true;
    state_->stop = true;
}

void Search::Fail(std::u16string reason) {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->failed)
        state_->failure = std::move(reason);
    state_->failed = true;
    state_->stop = true;
}

bool Search::Mine(std::uint64_t chunk) const {
    return chunk % shares_ == share_;
}

void Search::TakeShare(std::uint64_t share, std::uint64_t shares) {
    shares_ = std::max<std::uint64_t>(shares, 1);
    share_ = share % shares_;
}

std::optional<std::uint64_t> Search::TakeChunk() {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    while (state_->nextChunk < state_->endChunk &&
           (state_->done.contains(state_->nextChunk) || !Mine(state_->nextChunk)))
        ++state_->nextChunk;
    if (state_->stop || state_->nextChunk >= state_->endChunk)
        return std::nullopt;
    return state_->nextChunk++;
}

void Search::ChunkDone(std::uint64_t chunk, std::uint64_t numbers) {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->tried += numbers;
    state_->triedNow = state_->tried;
    state_->done.insert(chunk);
    // Another machine's chunks are as good as done here.
    while (state_->firstOpen < state_->endChunk &&
           (state_->done.erase(state_->firstOpen) != 0 || !Mine(state_->firstOpen)))
        ++state_->firstOpen;
}

void Search::Refresh(Lane &lane) {
    if (lane.generation == state_->generation.load())
        return;
    const std::lock_guard<std::mutex> lock(state_->mutex);
    lane.targets = state_->targets;
    lane.owners = state_->owners;
    lane.generation = state_->generation.load();
}

// The password and the key, in secret memory of their own.
std::shared_ptr<HeapBlock> Search::Secret(const std::uint8_t key[8], const Candidate *candidate) {
    auto secret = std::make_shared<HeapBlock>(kPasswordCopy + 8);
    if (secret->Data() == nullptr) {
        Fail(u"no memory for the password found");
        return nullptr;
    }
    secret->Use(secret->Size());
    std::memset(secret->Data(), 0, secret->Size());
    if (candidate != nullptr)
        std::memcpy(secret->Data(), candidate->text, candidate->length);
    std::memcpy(secret->Data() + kPasswordCopy, key, 8);
    return secret;
}

void Search::Open(std::size_t container, const std::uint8_t key[8], const Candidate *candidate,
                  std::uint64_t number) {
    std::shared_ptr<HeapBlock> secret = Secret(key, candidate);
    if (secret == nullptr)
        return;
    Opened opened{container, number, candidate == nullptr, std::move(secret)};
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->opened[container] != 0)
            return;
        state_->opened[container] = 1;
        state_->found.push_back(opened);
        state_->Gather(containers_);
        if (state_->targets.empty())
            state_->stop = true;
    }
    if (onFound_)
        onFound_(opened);
}

void Search::KeepClose(std::size_t container, const std::uint8_t key[8], const Candidate *candidate,
                       std::uint64_t number) {
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->close.size() >= kCloseKept)
            return;
    }
    std::shared_ptr<HeapBlock> secret = Secret(key, candidate);
    if (secret == nullptr)
        return;
    const std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->close.size() < kCloseKept)
        state_->close.push_back({container, number, candidate == nullptr, std::move(secret)});
}

// What a key restores of a container whose target it met. The name's
// check alone takes a signature for the type, as it should for the one
// password a person typed; a search tries so many that a JPEG's FF D8 comes
// up by chance once in 65536, with random bytes behind it. So what passes
// here also has to be more than random behind its first block.
Search::Finding Search::Judge(Lane &lane, const SearchContainer &container,
                              const SubkeyTable *table) {
    std::uint8_t *sample = lane.sample.Data();
    const std::size_t size = container.body.size();
    std::uint8_t reg[8] = {};
    // Text's target is the weakest: 64 bytes that are no text turn most
    // hits away for an eighth of the sample's DES.
    const std::size_t first = container.text ? std::min(kTextProbe, size) : size;
    (void)CfbCrypt(sample, container.body.data(), static_cast<std::uint32_t>(first), reg, 8, table,
                   1);
    lane.sample.Use(size);
    bool right = !container.text || plat::LooksLikeText(sample, first);
    if (right && first < size)
        (void)CfbCrypt(sample + first, container.body.data() + first,
                       static_cast<std::uint32_t>(size - first), reg, 8, table, 1);
    SecureWipe(reg, sizeof reg);
    if (!right)
        return Finding::Wrong;
    const bool random = LooksRandom(sample + 8, size - 8);
    // Text is never random: such a sample is a wrong key's, whatever the
    // machine's types would make of it, so they are not asked (their
    // database is the dearest step, and one lane at a time).
    if (container.text && random)
        return Finding::Wrong;
    const Verdict verdict = container.claim
                                ? JudgeClaimed(sample, size, *container.claim).verdict
                                : JudgeRestored(sample, size, container.storedName.c_str()).verdict;
    if (verdict == Verdict::LooksRight && container.text)
        return Finding::Right;
    if (verdict == Verdict::LooksRight)
        return random ? Finding::SignatureOnly : Finding::Right;
    // The claim's bytes with random ones behind: a compressed file's right
    // password, where the machine's types read no more than signatures.
    const bool claimed =
        container.claim && !container.claim->text &&
        std::equal(container.claim->magic.begin(), container.claim->magic.end(), sample);
    return claimed && random ? Finding::SignatureOnly : Finding::Wrong;
}

void Search::Record(std::size_t container, Finding finding, const std::uint8_t key[8],
                    const Candidate *candidate, std::uint64_t number) {
    if (finding == Finding::Right) {
        Open(container, key, candidate, number);
        return;
    }
    ++state_->nearMisses[container];
    if (finding == Finding::SignatureOnly)
        KeepClose(container, key, candidate, number);
}

// One container's full check of a final key that met one of its targets.
void Search::Settle(Lane &lane, std::size_t container, const std::uint8_t key[8],
                    const Candidate *candidate, std::uint64_t number) {
    SubkeyTable *table = nullptr;
    MakeSubkeyTable(&table, key);
    if (table == nullptr)
        return Fail(u"no memory for a key table");
    const Finding finding = Judge(lane, containers_[container], table);
    FreeSubkeyTable(&table);
    Record(container, finding, key, candidate, number);
}

void Search::Examine(Lane &lane, const std::uint8_t key[8], const Candidate *candidate,
                     std::uint64_t number) {
    SubkeyTable *table = nullptr;
    MakeSubkeyTable(&table, key);
    if (table == nullptr) {
        Fail(u"no memory for a key table");
        return;
    }
    const std::uint8_t zero[8] = {};
    std::uint8_t keystream[8];
    DesEncryptBlock(keystream, zero, table);
    std::size_t last = containers_.size(); // a container's several targets: judged once
    for (std::size_t t = 0; t < lane.targets.size(); ++t) {
        const std::size_t c = lane.owners[t];
        if (c == last || !Meets(keystream, lane.targets[t]))
            continue;
        last = c;
        Record(c, Judge(lane, containers_[c], table), key, candidate, number);
    }
    SecureWipe(keystream, sizeof keystream);
    FreeSubkeyTable(&table);
}

// The batch's candidates of up to 16 characters through the password
// search, the longer ones through their scalar key; every hit examined.
void Search::TryBatch(Lane &lane, std::size_t count) {
    Refresh(lane);
    if (lane.targets.empty() || count == 0)
        return;
    const std::size_t width = DesSearchLanes();
    const auto targetCount = lane.targets.size();
    std::uint8_t key[8];
    for (bool longOnes : {false, true}) {
        std::size_t taken = 0;
        bool blocks = false;
        for (std::size_t i = 0; i <= count; ++i) {
            if (i < count) {
                const Candidate &c = lane.candidates[i];
                if ((c.length > kOneBlockPassword) != longOnes)
                    continue;
                if (longOnes) {
                    if (!PasswordToKey(lane.keys + 8 * taken, c.text, kPad))
                        return Fail(u"no memory for a key table");
                } else {
                    (void)PasswordKeyParts(c.text, c.length, lane.firstKeys + 8 * taken,
                                           lane.blocks + 8 * taken);
                    blocks = blocks || c.length > 8;
                }
                lane.picked[taken++] = i;
            }
            if (taken == 0 || (taken < width && i < count))
                continue;
            if (longOnes)
                DesSearchKeys(lane.keys, taken, lane.targets.data(), targetCount, lane.hits);
            else
                DesSearchPasswords(lane.firstKeys, blocks ? lane.blocks : nullptr, taken,
                                   lane.targets.data(), targetCount, lane.hits);
            for (std::size_t j = 0; j < taken; ++j) {
                if ((lane.hits[j / 64] >> (j % 64) & 1) == 0)
                    continue;
                const Candidate &c = lane.candidates[lane.picked[j]];
                if (!longOnes) {
                    Hold(lane, lane.firstKeys + 8 * j, lane.blocks + 8 * j, &c, c.number);
                    continue;
                }
                if (!PasswordToKey(key, c.text, kPad))
                    return Fail(u"no memory for a key table");
                Examine(lane, key, &c, c.number);
            }
            taken = 0;
            blocks = false;
        }
    }
    SecureWipe(key, sizeof key);
    SecureWipe(lane.firstKeys, 24 * kBatch);
}

// A mask's run: its first keys straight from the forms, no candidate made
// but for a hit.
void Search::TryShort(Lane &lane, const ShortRun &run) {
    if (watch_) {
        for (std::size_t i = 0; i < run.count; ++i)
            watch_(run.first + i);
    }
    Refresh(lane);
    if (lane.targets.empty())
        return;
    ShortPasswordFirstKeys(lane.forms, run.count, lane.firstKeys);
    DesSearchPasswords(lane.firstKeys, nullptr, run.count, lane.targets.data(), lane.targets.size(),
                       lane.hits);
    Candidate &candidate = lane.candidates[0];
    for (std::size_t w = 0; w < (run.count + 63) / 64; ++w) {
        for (std::uint64_t bits = lane.hits[w]; bits != 0; bits &= bits - 1) {
            const std::size_t j = 64 * w + static_cast<std::size_t>(std::countr_zero(bits));
            std::memcpy(candidate.text, lane.forms + 8 * j, run.length);
            candidate.text[run.length] = 0;
            candidate.length = run.length;
            candidate.number = run.first + j;
            Hold(lane, lane.firstKeys + 8 * j, kSpaces, &candidate, candidate.number);
        }
    }
}

// A hit kept for the screen; block null for a final key.
void Search::Hold(Lane &lane, const std::uint8_t key[8], const std::uint8_t block[8],
                  const Candidate *candidate, std::uint64_t number) {
    Held &held = lane.held;
    const std::size_t i = held.count++;
    std::memcpy(held.keys + 8 * i, key, 8);
    std::memcpy(held.blocks + 8 * i, block == nullptr ? kSpaces : block, 8);
    held.byKey[i] = candidate == nullptr;
    if (candidate != nullptr)
        held.candidates[i] = *candidate;
    held.numbers[i] = number;
    if (held.count == kBatch)
        Screen(lane);
}

// The held hits' final keys and keystream blocks, many at once on the
// kernel's lanes, where the scalar DES would cost as much as the search;
// each container then screens those that met one of its targets.
void Search::Screen(Lane &lane) {
    Held &held = lane.held;
    const std::size_t count = held.count;
    held.count = 0;
    if (count == 0)
        return;
    if (count < kScreenAtLeast || lane.targets.empty()) {
        std::uint8_t key[8];
        for (std::size_t i = 0; i < count && !lane.targets.empty(); ++i) {
            const Candidate *candidate = held.byKey[i] ? nullptr : &held.candidates[i];
            if (candidate == nullptr)
                DesKeyOfNumber(held.numbers[i], key);
            else if (!PasswordToKey(key, candidate->text, kPad))
                return Fail(u"no memory for a key table");
            Examine(lane, key, candidate, held.numbers[i]);
        }
        SecureWipe(key, sizeof key);
        return;
    }
    if (held.byKey[0])
        std::memcpy(held.finals, held.keys, 8 * count);
    else
        DesEncryptEach(held.keys, held.blocks, count, held.finals);
    std::memset(held.chained, 0, 8 * count);
    DesEncryptEach(held.finals, held.chained, count, held.keystream);
    // A container's targets sit together (Gather).
    for (std::size_t t = 0; t < lane.targets.size();) {
        const std::size_t c = lane.owners[t];
        std::size_t end = t;
        while (end < lane.targets.size() && lane.owners[end] == c)
            ++end;
        std::size_t met = 0;
        for (std::size_t i = 0; i < count; ++i) {
            bool meets = false;
            for (std::size_t k = t; k < end && !meets; ++k)
                meets = Meets(held.keystream + 8 * i, lane.targets[k]);
            if (meets)
                held.picked[met++] = i;
        }
        if (met != 0)
            ScreenContainer(lane, c, met);
        t = end;
    }
    const std::size_t secret = 8 * kBatch;
    for (std::uint8_t *part :
         {held.keys, held.blocks, held.finals, held.keystream, held.met, held.stream, held.chained})
        SecureWipe(part, secret);
    SecureWipe(held.plain, kTextProbe * kBatch);
}

// Text's first step of Judge on all that met a text target at once: the
// probe's blocks, each DES of the ciphertext block before it (CFB), a batch
// a block. What is no text is a near miss; the rest, and every hit on other
// types, go to the full check.
void Search::ScreenContainer(Lane &lane, std::size_t container, std::size_t met) {
    Held &held = lane.held;
    const SearchContainer &target = containers_[container];
    const auto candidate = [&](std::size_t i) {
        return held.byKey[i] ? nullptr : &held.candidates[i];
    };
    if (!target.text) {
        for (std::size_t m = 0; m < met; ++m) {
            const std::size_t i = held.picked[m];
            Settle(lane, container, held.finals + 8 * i, candidate(i), held.numbers[i]);
        }
        return;
    }
    const std::uint8_t *body = target.body.data();
    const std::size_t probe = std::min(kTextProbe, target.body.size());
    for (std::size_t m = 0; m < met; ++m)
        std::memcpy(held.met + 8 * m, held.finals + 8 * held.picked[m], 8);
    for (std::size_t at = 0; at < probe; at += 8) {
        const std::uint8_t *stream = held.keystream;
        if (at != 0) {
            for (std::size_t m = 0; m < met; ++m)
                std::memcpy(held.chained + 8 * m, body + at - 8, 8);
            DesEncryptEach(held.met, held.chained, met, held.stream);
            stream = held.stream;
        }
        const std::size_t bytes = std::min<std::size_t>(8, probe - at);
        for (std::size_t m = 0; m < met; ++m) {
            // Block 0's keystream is that of the hit itself, not of the met.
            const std::uint8_t *k = at == 0 ? stream + 8 * held.picked[m] : stream + 8 * m;
            for (std::size_t b = 0; b < bytes; ++b)
                held.plain[kTextProbe * m + at + b] = body[at + b] ^ k[b];
        }
    }
    std::uint64_t wrong = 0; // added once: every lane counts into the same word
    for (std::size_t m = 0; m < met; ++m) {
        const std::size_t i = held.picked[m];
        if (plat::LooksLikeText(held.plain + kTextProbe * m, probe))
            Settle(lane, container, held.finals + 8 * i, candidate(i), held.numbers[i]);
        else
            ++wrong;
    }
    state_->nearMisses[container] += wrong;
}

void Search::CandidatesChunk(Lane &lane, std::uint64_t chunk) {
    const std::uint64_t start = chunk * chunk_;
    std::uint64_t end = start + chunk_;
    if (count_)
        end = std::min(end, *count_);
    CandidateSource &source = shared_ ? *state_->source : *lane.source;
    if (!source.Seek(start)) {
        const std::u16string why = source.Failure();
        return Fail(why.empty() ? u"the candidates cannot be read again from their start" : why);
    }
    std::size_t held = 0;
    bool ended = false;
    while (source.Position() < end) {
        if (held == 0) {
            const ShortRun run = source.NextShort(end, lane.forms, kBatch);
            if (run.count != 0) {
                TryShort(lane, run);
                continue;
            }
        }
        Candidate &slot = lane.candidates[held];
        const SourceResult result = source.Next(slot);
        if (result == SourceResult::Failed)
            return Fail(source.Failure());
        if (result == SourceResult::End) {
            ended = true;
            break;
        }
        if (slot.number >= end)
            break; // the next chunk's first, which that chunk's lane gives again
        if (watch_)
            watch_(slot.number);
        if (++held == kBatch) {
            TryBatch(lane, held);
            held = 0;
        }
    }
    const std::uint64_t reached = ended ? source.Position() : end;
    if (ended) {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        state_->endChunk = std::min(state_->endChunk, chunk + 1);
    }
    TryBatch(lane, held);
    Screen(lane);
    // The runs' forms and keys, once a chunk rather than once a run.
    SecureWipe(lane.firstKeys, 8 * kBatch);
    SecureWipe(lane.forms, 8 * kBatch);
    ChunkDone(chunk, std::min(reached, end) - std::min(start, reached));
}

void Search::KeysChunk(Lane &lane, std::uint64_t chunk) {
    const std::uint64_t start = chunk * chunk_;
    const std::uint64_t end = std::min(start + chunk_, kKeySpace);
    const std::size_t width = DesSearchLanes();
    std::uint8_t key[8];
    for (std::uint64_t first = start; first < end; first += width) {
        Refresh(lane);
        if (lane.targets.empty())
            break;
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(width, end - first));
        DesSearchKeyRange(first, count, lane.targets.data(), lane.targets.size(), lane.hits);
        for (std::size_t w = 0; w < (count + 63) / 64; ++w) {
            for (std::uint64_t bits = lane.hits[w]; bits != 0; bits &= bits - 1) {
                const std::uint64_t number =
                    first + 64 * w + static_cast<std::uint64_t>(std::countr_zero(bits));
                DesKeyOfNumber(number, key);
                Hold(lane, key, nullptr, nullptr, number);
            }
        }
    }
    SecureWipe(key, sizeof key);
    Screen(lane);
    ChunkDone(chunk, end - start);
}

void Search::RunLane(unsigned) {
    Lane lane;
    if (!lane.Ready())
        return Fail(u"no memory for the candidates");
    if (!allKeys_ && !shared_) {
        lane.source = make_();
        if (lane.source == nullptr)
            return Fail(u"the candidates cannot be read");
    }
    while (!state_->stop) {
        // A stream's chunks are read in the order they are taken.
        std::unique_lock<std::mutex> turn(state_->sourceTurn, std::defer_lock);
        if (shared_)
            turn.lock();
        const std::optional<std::uint64_t> chunk = TakeChunk();
        if (!chunk)
            break;
        if (allKeys_)
            KeysChunk(lane, *chunk);
        else
            CandidatesChunk(lane, *chunk);
    }
}

SearchEnd Search::Run() {
    if (!allKeys_ && !shared_ && make_ == nullptr)
        Fail(u"the candidates cannot be read");
    if (shared_ && state_->source == nullptr)
        Fail(u"the candidates cannot be read");
    plat::Lanes &lanes = plat::LanesInForce();
    lanes.RunAll(lanes.Count(), [this](unsigned lane) { RunLane(lane); });
    const std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->failed)
        return SearchEnd::Failed;
    if (state_->targets.empty())
        return SearchEnd::AllOpened;
    if (state_->cancelled)
        return SearchEnd::Cancelled;
    return SearchEnd::Exhausted;
}

std::optional<std::uint64_t> Search::Count() const {
    if (!count_ || shares_ == 1)
        return count_;
    const std::uint64_t chunks = (*count_ + chunk_ - 1) / chunk_;
    if (share_ >= chunks)
        return 0;
    const std::uint64_t own = (chunks - share_ + shares_ - 1) / shares_;
    const std::uint64_t lastShort = chunks * chunk_ - *count_; // what the last chunk lacks
    return own * chunk_ - (Mine(chunks - 1) ? lastShort : 0);
}

SearchProgress Search::Progress() const {
    SearchProgress progress;
    progress.tried = state_->triedNow.load();
    progress.count = Count();
    for (std::size_t c = 0; c < containers_.size(); ++c)
        progress.nearMisses += state_->nearMisses[c].load();
    const std::lock_guard<std::mutex> lock(state_->mutex);
    progress.opened = state_->found.size();
    return progress;
}

SearchPosition Search::Position() const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    SearchPosition position;
    position.chunk = chunk_;
    position.firstOpen = state_->firstOpen;
    position.doneAbove.assign(state_->done.begin(), state_->done.end());
    position.tried = state_->tried;
    return position;
}

std::vector<Opened> Search::Found() const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->found;
}

std::vector<Opened> Search::Close() const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->close;
}

std::uint64_t Search::NearMisses(std::size_t container) const {
    return state_->nearMisses[container].load();
}

std::u16string Search::Failure() const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->failure;
}

} // namespace noc::recovery
