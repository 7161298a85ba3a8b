// SPDX-License-Identifier: MIT
// The search for a lost password: candidates from a source, or every key,
// tried against several containers at once on every lane of the Lanes table
// in force, until each container is opened or the candidates run out.
//
// A container's body is CFB-64 from an all-zero register: its first
// keystream block is the same for every container of one key, and the first
// ciphertext block XOR what the file's first eight bytes are known to hold
// gives bits of that block (a KeystreamTarget, des_search.h). The bits come
// from the type the stored name implies: its signature at offset 0 (one
// target for each way its signatures let a file begin), or text's, or what
// the owner says the file holds. One DES a candidate of up to 8 characters
// then decides whether a candidate may be right, two up to 16.
//
// That fast test lets through about one wrong candidate in 2^bits, so it
// reports nothing itself: a candidate that passes restores the container's
// first 4 KiB, and only the full check of those (plausibility.h) saying
// "looks right", with more than random bytes behind the first block, finds
// it. Anything else that passed is a near miss, counted. The few whose
// bytes carried the type's signature but were random behind it are kept:
// a compressed file's right password looks so too.
//
// Numbers are cut into chunks that the lanes take in turn, each lane with a
// source of its own (one that can seek) or all of them from one stream in
// order. Where a search stands is the chunks done, so that a search stopped
// and resumed tries every number exactly once. Memory stays flat: a batch of
// candidates and one of hits a lane, the containers' first 4 KiB.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nocturo/candidates.h"
#include "nocturo/des_search.h"
#include "nocturo/files.h"
#include "nocturo/filetypes.h"
#include "nocturo/heap.h"
#include "nocturo/plausibility.h"

namespace noc::recovery {

// A target fixing fewer bits than this lets more than one candidate in 256
// through to the scalar check, which then costs more than the search.
inline constexpr unsigned kLeastTargetBits = 8;
// How many near misses that carried their type's signature a search keeps.
inline constexpr std::size_t kCloseKept = 8;

enum class TargetError {
    None,
    InputUnopened, // reason says why
    ReadFailed,    // reason says why
    NotAContainer,
    ShortBody,   // fewer than kLeastSample bytes: no check could tell a right password
    UnknownType, // the stored name tells no type (data.bin): the owner must say
    NoSureBits,  // its type fixes none of the first eight bytes (a tar archive)
    TooFewBits,  // the owner's claim fixes fewer than kLeastTargetBits
};

// One container as a search holds it.
struct SearchContainer {
    std::u16string path;       // as opened, a native path
    std::u16string storedName; // its SourcePath
    std::u16string expected;   // "a JPEG image", "text": what its first bytes are taken for
    // What keystream block 0 must show under this container's key, one
    // target for each way its file may begin.
    std::vector<KeystreamTarget> targets;
    unsigned fewestBits = 0; // the fewest bits one of them fixes
    // Its targets are text's: a candidate that meets one is first held to
    // the first 64 bytes being text, which costs eight DES, not 512.
    bool text = false;
    std::optional<ContentClaim> claim; // judged instead of the name's type
    std::vector<std::uint8_t> body;    // the first kSampleSize bytes of the body, as stored
    std::uint64_t bodySize = 0;
    plat::FileIdentity identity;  // what was read, for a session's check
    std::uint64_t nearMisses = 0; // counted by an earlier run of the same search
};

struct TargetResult {
    TargetError error = TargetError::None;
    std::u16string reason; // the system's words for InputUnopened, ReadFailed
    SearchContainer container;
};

// Opens the container at path (through OpenContainer), reads its first
// kSampleSize body bytes and settles its targets: claim's when given, else
// the type of its stored name (nothing is said or written).
[[nodiscard]] TargetResult PrepareContainer(const char16_t *path, const ContentClaim *claim);

// What text's targets fix: the top bit of each of the first eight bytes
// (ASCII, as most text begins: words, markup, code), or UTF-8's or UTF-16's
// byte-order mark.
[[nodiscard]] std::vector<plat::FileTypes::StartPattern> TextStarts();

// A new source over the same numbers, for one lane.
using SourceMaker = std::function<std::unique_ptr<CandidateSource>()>;

// Where a search stands: every chunk below firstOpen is done, and so are
// those in doneAbove; the rest are not begun. chunk numbers a chunk.
struct SearchPosition {
    std::uint64_t chunk = 0; // 0: the search's own choice
    std::uint64_t firstOpen = 0;
    std::vector<std::uint64_t> doneAbove = {};
    std::uint64_t tried = 0; // numbers done
};

// A container opened: by a candidate, or by a key of the key space.
struct Opened {
    std::size_t container = 0;
    std::uint64_t number = 0; // the candidate's or the key's
    bool byKey = false;       // the all-keys search: no password is known
    // The password's 8-bit form (terminated) and the final key, in secret
    // memory, wiped with it.
    [[nodiscard]] const char *Password() const;
    [[nodiscard]] const std::uint8_t *Key() const;
    std::shared_ptr<HeapBlock> secret;
};

struct SearchProgress {
    std::uint64_t tried = 0;
    std::optional<std::uint64_t> count; // numbers in all; none for a stream
    std::uint64_t nearMisses = 0;
    std::size_t opened = 0;
};

enum class SearchEnd {
    Exhausted, // every number tried
    AllOpened, // every container opened
    Cancelled, // Cancel was called: the chunks begun are done
    Failed,    // the source failed; Failure says why
};

class Search {
  public:
    // Candidates from make's sources; shared: make is called once and its
    // source read by all lanes in turn, in order (a stream that cannot
    // seek back). from: where an earlier run of the same search stood.
    Search(std::vector<SearchContainer> containers, SourceMaker make, bool shared,
           SearchPosition from = {});
    // Every final key, 0 to 2^56 - 1 (DesKeyOfNumber).
    Search(std::vector<SearchContainer> containers, SearchPosition from = {});
    ~Search();
    Search(const Search &) = delete;
    Search &operator=(const Search &) = delete;

    // Only the share-th of shares disjoint shares of the numbers (share from
    // 0): chunk c is share c mod shares's, so any scheduler can give one
    // share to each machine, and the machines together try every number
    // once. The same options make the same chunks everywhere. Before Run.
    void TakeShare(std::uint64_t share, std::uint64_t shares);
    // How many numbers this share holds; none for a stream.
    [[nodiscard]] std::optional<std::uint64_t> Count() const;

    // Runs on the lanes in force until an end; once.
    SearchEnd Run();
    // From any thread: the lanes finish the chunks they hold, then stop.
    void Cancel();

    // From any thread, at any time.
    [[nodiscard]] SearchProgress Progress() const;
    [[nodiscard]] SearchPosition Position() const;
    [[nodiscard]] std::vector<Opened> Found() const;
    // The first kCloseKept near misses that restored their type's signature.
    [[nodiscard]] std::vector<Opened> Close() const;
    [[nodiscard]] std::uint64_t NearMisses(std::size_t container) const;
    [[nodiscard]] const std::vector<SearchContainer> &Containers() const { return containers_; }
    [[nodiscard]] std::u16string Failure() const;

    // Called on the lane that opened a container, before Run returns; a
    // search spread over machines tells the others here, and Cancel stops
    // them all. Set before Run.
    void OnFound(std::function<void(const Opened &)> found) { onFound_ = std::move(found); }

    // A test's record of each number a lane took, before it is tried.
    void WatchNumbers(std::function<void(std::uint64_t)> watch) { watch_ = std::move(watch); }

  private:
    struct Lane;
    struct Shared;
    void RunLane(unsigned lane);
    [[nodiscard]] bool Mine(std::uint64_t chunk) const;
    [[nodiscard]] std::optional<std::uint64_t> TakeChunk();
    void ChunkDone(std::uint64_t chunk, std::uint64_t numbers);
    void CandidatesChunk(Lane &lane, std::uint64_t chunk);
    void KeysChunk(Lane &lane, std::uint64_t chunk);
    void TryBatch(Lane &lane, std::size_t count);
    void TryShort(Lane &lane, const ShortRun &run);
    void Hold(Lane &lane, const std::uint8_t key[8], const std::uint8_t block[8],
              const Candidate *candidate, std::uint64_t number);
    void Screen(Lane &lane);
    void ScreenContainer(Lane &lane, std::size_t container, std::size_t met);
    void Examine(Lane &lane, const std::uint8_t key[8], const Candidate *candidate,
                 std::uint64_t number);
    enum class Finding { Wrong, SignatureOnly, Right };
    void Settle(Lane &lane, std::size_t container, const std::uint8_t key[8],
                const Candidate *candidate, std::uint64_t number);
    void Record(std::size_t container, Finding finding, const std::uint8_t key[8],
                const Candidate *candidate, std::uint64_t number);
    [[nodiscard]] Finding Judge(Lane &lane, const SearchContainer &container,
                                const SubkeyTable *table);
    [[nodiscard]] std::shared_ptr<HeapBlock> Secret(const std::uint8_t key[8],
                                                    const Candidate *candidate);
    void Open(std::size_t container, const std::uint8_t key[8], const Candidate *candidate,
              std::uint64_t number);
    void KeepClose(std::size_t container, const std::uint8_t key[8], const Candidate *candidate,
                   std::uint64_t number);
    void Refresh(Lane &lane);
    void Fail(std::u16string reason);

    std::vector<SearchContainer> containers_;
    SourceMaker make_;
    bool shared_ = false;
    bool allKeys_ = false;
    std::optional<std::uint64_t> count_;
    std::uint64_t chunk_ = 0;
    std::uint64_t share_ = 0;
    std::uint64_t shares_ = 1;
    std::function<void(std::uint64_t)> watch_;
    std::function<void(const Opened &)> onFound_;
    std::unique_ptr<Shared> state_;
};

// How many numbers a chunk holds for a source whose block is block: enough
// for a lane to spend milliseconds on, few enough that a cancel waits no
// longer; always whole blocks.
[[nodiscard]] std::uint64_t ChunkFor(std::uint64_t block, bool shared, bool allKeys);

} // namespace noc::recovery
