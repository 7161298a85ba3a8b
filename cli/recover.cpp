// SPDX-License-Identifier: MIT
// nocturo-cli recover: the search for a forgotten password, on a terminal.
// The engine is recovery/'s; what is here is reading the options into a
// search, the progress line, Ctrl-C and the session, and the report; and
// the search's place in the spread in force, when mpirun started several.
#include "recover.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "nocturo/filejob.h"
#include "nocturo/lanes.h"
#include "nocturo/mask.h"
#include "nocturo/near.h"
#include "nocturo/rules.h"
#include "nocturo/search.h"
#include "nocturo/services.h"
#include "nocturo/spread.h"
#include "nocturo/system.h"
#include "nocturo/wipe.h"
#include "nocturo/wordlist.h"
#include "run.h"
#include "session.h"
#include "spread_search.h"

namespace cli {
namespace {

using noc::recovery::Search;
using noc::recovery::SearchContainer;
using noc::recovery::SearchEnd;
using noc::recovery::SourceMaker;
using noc::recovery::TargetError;

constexpr char kProgram[] = "nocturo-cli";
constexpr char kDefaultSession[] = "recover";
// How often the progress line is drawn, a stop looked for and the session
// saved, so that a kill loses little.
constexpr auto kTick = std::chrono::milliseconds(200);
constexpr auto kSaveEvery = std::chrono::seconds(60);
// The burst --dry-run measures.
constexpr auto kBurst = std::chrono::milliseconds(1500);

void Say(const std::string &line) {
    const std::string said = line + "\n";
    (void)plat::WriteAll(2, said.data(), said.size());
}

void Print(const std::string &line) {
    const std::string said = line + "\n";
    (void)plat::WriteAll(1, said.data(), said.size());
}

// A word list read once, in order, by every lane in turn: it cannot be
// read again from its start, nor counted first.
class StreamInput final : public noc::recovery::TextInput {
  public:
    StreamInput() = default;
    ~StreamInput() override {
        if (file_ != nullptr)
            (void)plat::FilesInForce().Close(file_);
    }
    StreamInput(const StreamInput &) = delete;
    StreamInput &operator=(const StreamInput &) = delete;
    bool Read(char *buffer, std::size_t capacity, std::size_t *delivered) override {
        plat::Files &files = plat::FilesInForce();
        if (file_ == nullptr)
            file_ = files.OpenForReading(plat::term::kStdinName);
        std::uint32_t read = 0;
        const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(capacity, 1u << 16));
        if (file_ == nullptr || !files.Read(file_, buffer, want, &read)) {
            char16_t why[noc::kReasonCapacity] = {};
            (void)files.Reason(why, noc::kReasonCapacity);
            reason_ = why;
            return false;
        }
        *delivered = read;
        return true;
    }
    [[nodiscard]] bool CanRestart() const override { return false; }
    bool Restart() override { return false; }
    [[nodiscard]] std::u16string Reason() const override { return reason_; }

  private:
    plat::File *file_ = nullptr;
    std::u16string reason_;
};

struct Candidates {
    SourceMaker make;
    bool shared = false;
    bool allKeys = false;
};

std::string MaskWords(noc::recovery::MaskError error) {
    using noc::recovery::MaskError;
    switch (error) {
    case MaskError::Empty:
        return "the mask has no position";
    case MaskError::NotUtf8:
        return "not UTF-8 text";
    case MaskError::UnknownCharset:
        return "'?' names no charset here (?l ?u ?d ?s ?a ?b ?h ?H ?1 to ?4, ?? for '?')";
    case MaskError::UndefinedCustom:
        return "a custom charset that -1 to -4 did not give";
    case MaskError::CustomInCustom:
        return "a custom charset cannot name another";
    case MaskError::NoForm:
        return "a character the code page has no form of";
    case MaskError::WideInCharset:
        return "a character of two bytes in a custom charset";
    case MaskError::TooLong:
        return "more positions than a password has characters";
    case MaskError::BadIncrement:
        return "lengths out of order";
    case MaskError::TooMany:
        return "more than 2^64 candidates";
    case MaskError::CodePage:
        return "the code page cannot be converted on this machine";
    case MaskError::None:
        break;
    }
    return {};
}

std::optional<std::string> MaskSource(const Options &options, Candidates *candidates) {
    noc::recovery::MaskRequest request;
    request.mask = *options.recover.mask;
    for (std::size_t i = 0; i < 4; ++i)
        request.custom[i] = options.recover.custom[i].value_or("");
    request.increment = options.recover.increment;
    const unsigned page = options.codePage;
    noc::recovery::MaskResult probe = noc::recovery::MakeMaskSource(request, page);
    if (probe.error != noc::recovery::MaskError::None) {
        // Appended, not added to a literal, which GCC 12's Release build
        // takes for an overlapping copy.
        std::string where = "-";
        where += std::to_string(probe.text);
        if (probe.text == 0)
            where = "--mask";
        where += ", byte ";
        where += std::to_string(probe.offset + 1);
        where += ": ";
        return where + MaskWords(probe.error);
    }
    candidates->make = [request, page] {
        return noc::recovery::MakeMaskSource(request, page).source;
    };
    return std::nullopt;
}

std::optional<std::string> RulesOf(const Options &options,
                                   std::shared_ptr<const noc::recovery::RuleSet> *rules) {
    using noc::recovery::RuleError;
    std::u16string path;
    if (!plat::term::TypedPath(*options.recover.rules, &path))
        return "--rules: unusable name";
    noc::recovery::FileInput input(path);
    const noc::recovery::RuleSetResult read = noc::recovery::ReadRules(input, options.codePage);
    const std::string at = plat::term::PrintableBytes(*options.recover.rules) + ", line " +
                           std::to_string(read.line) + ": ";
    switch (read.error) {
    case RuleError::None:
        *rules = read.rules;
        return std::nullopt;
    case RuleError::Unsupported:
        return at + "'" + plat::term::PrintableBytes(read.function) +
               "' is a rule function this program does not support";
    case RuleError::ReadFailed:
        return "cannot read " + plat::term::Explained(u"the rules", read.reason);
    case RuleError::NoRules:
        return plat::term::PrintableBytes(*options.recover.rules) + " holds no rule";
    default:
        return at + "'" + plat::term::PrintableBytes(read.function) + "' is not a rule";
    }
}

std::optional<std::string> WordListSource(const Options &options, Candidates *candidates) {
    std::shared_ptr<const noc::recovery::RuleSet> rules;
    if (options.recover.rules) {
        if (std::optional<std::string> refused = RulesOf(options, &rules))
            return refused;
    }
    const unsigned page = options.codePage;
    const std::string &list = *options.recover.wordList;
    if (list == "-") {
        candidates->shared = true;
        candidates->make = [page, rules] {
            return std::make_unique<noc::recovery::WordListSource>(std::make_unique<StreamInput>(),
                                                                   page, rules);
        };
        return std::nullopt;
    }
    std::u16string path;
    if (!plat::term::TypedPath(list, &path))
        return "--wordlist: unusable name";
    candidates->make = [path, page, rules] {
        return std::make_unique<noc::recovery::WordListSource>(
            std::make_unique<noc::recovery::FileInput>(path), page, rules);
    };
    return std::nullopt;
}

std::optional<std::string> NearSource(const Options &options, Candidates *candidates) {
    std::u16string typed;
    if (!plat::FromUtf8(*options.recover.near, &typed))
        return "--near: not UTF-8 text";
    const unsigned page = options.codePage;
    candidates->make = [typed, page] {
        return std::make_unique<noc::recovery::NearSource>(typed, page);
    };
    return std::nullopt;
}

// The one source the options name; a usage error's words otherwise.
std::optional<std::string> ChooseCandidates(const Options &options, Candidates *candidates) {
    const RecoverOptions &r = options.recover;
    const int named =
        (r.mask ? 1 : 0) + (r.wordList ? 1 : 0) + (r.near ? 1 : 0) + (r.allKeys ? 1 : 0);
    if (named != 1)
        return "recover takes one of --mask, --wordlist, --near and --all-keys";
    if (r.rules && !r.wordList)
        return "--rules changes the words of --wordlist";
    if (r.increment && !r.mask)
        return "--increment lengthens a --mask";
    candidates->allKeys = r.allKeys;
    if (r.mask)
        return MaskSource(options, candidates);
    if (r.wordList)
        return WordListSource(options, candidates);
    if (r.near)
        return NearSource(options, candidates);
    return std::nullopt;
}

// "K/N" with 1 <= K <= N.
bool ReadNode(const std::string &text, std::uint64_t *share, std::uint64_t *shares) {
    unsigned long long k = 0;
    unsigned long long n = 0;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%llu/%llu%c", &k, &n, &rest) != 2 || k < 1 || k > n)
        return false;
    *share = k - 1;
    *shares = n;
    return true;
}

bool ReadMagic(const std::string &hex, std::vector<std::uint8_t> *magic) {
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 16)
        return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned byte = 0;
        if (std::sscanf(hex.substr(i, 2).c_str(), "%2x", &byte) != 1 ||
            std::isxdigit(static_cast<unsigned char>(hex[i + 1])) == 0)
            return false;
        magic->push_back(static_cast<std::uint8_t>(byte));
    }
    return true;
}

// Why a container cannot be searched, and what the user can do.
std::string Unsearchable(const noc::recovery::TargetResult &result) {
    switch (result.error) {
    case TargetError::InputUnopened:
        return plat::term::Explained(noc::OutcomeWords(noc::JobOutcome::InputUnopened),
                                     result.reason);
    case TargetError::ReadFailed:
        return plat::term::Explained(noc::OutcomeWords(noc::JobOutcome::ReadFailed), result.reason);
    case TargetError::NotAContainer:
        return plat::term::Printable(noc::OutcomeWords(noc::JobOutcome::NotAContainer));
    case TargetError::ShortBody:
        return "too short for any check to tell the right password from a wrong one";
    case TargetError::UnknownType:
        return "its stored name tells nothing of what the file holds; say what it holds with "
               "--expect-text or --expect-magic HEX";
    case TargetError::NoSureBits:
        return "files of its type (" + plat::term::Printable(result.container.expected) +
               ") begin in no fixed way; say how this one begins with --expect-magic HEX";
    case TargetError::TooFewBits:
        return "what it is said to hold fixes too little of its first bytes to test; give more "
               "of them with --expect-magic HEX";
    case TargetError::None:
        break;
    }
    return {};
}

// The containers, each settled; false when any cannot be searched, which
// is said before anything runs.
bool PrepareAll(const Options &options, std::vector<SearchContainer> *containers,
                std::vector<std::string> *absolute) {
    std::optional<noc::ContentClaim> claim;
    if (options.recover.expectText)
        claim = noc::ContentClaim{true, {}};
    if (options.recover.expectMagic) {
        claim = noc::ContentClaim{};
        (void)ReadMagic(*options.recover.expectMagic, &claim->magic); // checked before
    }
    bool all = true;
    for (const std::string &operand : options.operands) {
        std::u16string path;
        noc::recovery::TargetResult result;
        if (plat::term::TypedPath(operand, &path))
            absolute->push_back(plat::Utf8(path)); // a session resumes from any folder
        else
            absolute->push_back(operand);
        if (path.empty())
            result.error = TargetError::InputUnopened;
        else
            result = noc::recovery::PrepareContainer(path.c_str(), claim ? &*claim : nullptr);
        if (result.error != TargetError::None) {
            Say(plat::term::PrintableBytes(operand) + ": " + Unsearchable(result));
            all = false;
            continue;
        }
        containers->push_back(std::move(result.container));
    }
    return all;
}

std::unique_ptr<Search> MakeSearch(const Candidates &candidates,
                                   std::vector<SearchContainer> containers,
                                   const noc::recovery::SearchPosition &from) {
    if (candidates.allKeys)
        return std::make_unique<Search>(std::move(containers), from);
    return std::make_unique<Search>(std::move(containers), candidates.make, candidates.shared,
                                    from);
}

// The password's 8-bit form as the handheld showed it, escaped for the
// terminal as names are.
std::string ShownPassword(const char *password, unsigned codePage) {
    std::u16string text;
    for (const char *p = password; *p != 0; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        char16_t unit = byte < 0x80 ? byte : 0xFFFD;
        if (byte >= 0x80 && codePage == plat::kDefaultCodePage)
            unit = plat::Windows1252ToWide(byte);
        else if (byte >= 0x80) {
            // The code page's character of that byte: the one that encodes to it.
            char bytes[2];
            for (char32_t c = 0x80; c < 0x10000; ++c) {
                if (plat::CodePagesInForce().Encode(codePage, c, bytes) == 1 &&
                    static_cast<unsigned char>(bytes[0]) == byte) {
                    unit = static_cast<char16_t>(c);
                    break;
                }
            }
        }
        text.push_back(unit);
    }
    std::string shown = plat::term::Printable(text);
    noc::SecureWipe(text.data(), text.size() * sizeof(char16_t));
    // Spaces at the end are part of it and would not show.
    if (!shown.empty() && (shown.back() == ' ' || shown.front() == ' ' || shown.front() == '\''))
        shown = "'" + shown + "'";
    return shown;
}

std::string KeyHex(const std::uint8_t *key) {
    char hex[17];
    for (int i = 0; i < 8; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", key[i]);
    return hex;
}

// "2:03:04", "3.2 days", "7.5 years".
std::string Span(double seconds) {
    char text[64];
    if (seconds < 86400) {
        const auto s = static_cast<unsigned long long>(seconds + 0.5);
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
    } else if (seconds < 86400.0 * 365) {
        std::snprintf(text, sizeof text, "%.1f days", seconds / 86400);
    } else {
        std::snprintf(text, sizeof text, "%.3g years", seconds / (86400.0 * 365.25));
    }
    return text;
}

class Recovery {
  public:
    explicit Recovery(const Options &options) : options_(options) {}
    int Run();

  private:
    std::optional<int> Settle();
    int DryRun();
    SearchEnd Watch(Search &search);
    std::optional<int> Begin(const Search *search, std::optional<int> settled);
    SearchEnd Gather(const Search &search, SearchEnd end);
    void Report();
    void Keep(const Search &search);
    // Each place keeps a session of its own.
    [[nodiscard]] std::string PlaceSession() const {
        return PlaceSessionName(sessionName_, spread_.Place(), spread_.Places());
    }
    [[nodiscard]] static bool Interrupted() { return plat::term::InterruptSignal() != 0; }
    // What an operand's first bytes are taken for.
    [[nodiscard]] std::u16string Expected(std::size_t operand) const {
        for (std::size_t i = 0; i < index_.size(); ++i) {
            if (index_[i] == operand)
                return containers_[i].expected;
        }
        return {};
    }
    [[nodiscard]] std::string Subject(std::size_t container) const {
        return plat::term::PrintableBytes(options_.operands[container]);
    }

    Options options_;
    std::string sessionName_;
    std::u16string sessionPath_;
    Candidates candidates_;
    std::vector<SearchContainer> containers_;
    std::vector<std::size_t> index_;    // the session's number of each container searched
    std::vector<std::string> absolute_; // each operand's full path
    noc::recovery::SearchPosition from_;
    std::vector<noc::recovery::Opened> found_; // before this run
    std::uint64_t share_ = 0;
    std::uint64_t shares_ = 1;
    plat::Spread &spread_ = plat::SpreadInForce();
    std::unique_ptr<SpreadFinds> finds_;
    // What every place counted, for the progress line and the report.
    std::uint64_t beforeAll_ = 0;
    std::optional<std::uint64_t> countAll_;
    std::uint64_t triedAll_ = 0;
    std::vector<std::uint64_t> missesAll_; // an operand's each
    // Every place's finds and near misses, under the operands' numbers.
    std::vector<noc::recovery::Opened> foundAll_;
    std::vector<noc::recovery::Opened> closeAll_;
    bool exhaustedAll_ = false;
};

// --near's password as given: on the command line, or kept off it, where
// other users' process lists show it, in a file. Empty, with error set,
// when the file gave none.
std::optional<std::string> NearGiven(const RecoverOptions &r, std::string *error) {
    if (!r.nearFile)
        return r.near;
    char line[plat::term::kPasswordLine];
    std::size_t length = 0;
    const plat::term::PasswordResult read =
        plat::term::ReadLineFromFile(r.nearFile->c_str(), line, &length);
    std::optional<std::string> typed;
    if (read == plat::term::PasswordResult::Ok && length > 0)
        typed = std::string(line, length);
    else
        *error = "--near-file: no password in " + *r.nearFile;
    noc::SecureWipe(line, sizeof line);
    return typed;
}

// Options, session and containers read and checked; an exit status when
// the search cannot begin.
std::optional<int> Recovery::Settle() {
    Session session;
    const RecoverOptions &asked = options_.recover;
    if (asked.restore) {
        sessionName_ = *asked.restore;
        if (!IsSessionName(sessionName_))
            return UsageError("--restore: a session's name is letters, digits, '.', '-', '_'");
        sessionPath_ = SessionPath(PlaceSession());
        std::u16string reason;
        if (sessionPath_.empty() || !LoadSession(sessionPath_, &session, &reason)) {
            const std::string name = PlaceSession();
            return UsageError(plat::term::Explained(
                u"cannot read the session " + std::u16string(name.begin(), name.end()), reason));
        }
        const unsigned jobs = options_.jobs;
        std::string unread;
        const std::optional<std::string> near = NearGiven(asked, &unread);
        if (!unread.empty())
            return UsageError(unread);
        options_ = session.options;
        options_.jobs = jobs;
        if (!session.nearCheck.empty()) {
            // The session kept no password: the one searched near is given again.
            if (!near)
                return UsageError("--restore of a --near search takes its password again: "
                                  "--near PASSWORD or --near-file FILE");
            if (NearCheck(*near, options_.codePage) != session.nearCheck)
                return UsageError("--near: not the password this session searched near");
            options_.recover.near = near;
        }
        from_ = session.position;
        found_ = session.found;
    } else {
        if (asked.nearFile == "-" && spread_.Places() > 1)
            return UsageError(
                "--near-file -: mpirun gives standard input to rank 0 alone; name a file");
        std::string unread;
        options_.recover.near = NearGiven(asked, &unread);
        options_.recover.nearFile.reset();
        if (!unread.empty())
            return UsageError(unread);
        sessionName_ = asked.session.value_or(kDefaultSession);
        if (!IsSessionName(sessionName_))
            return UsageError("--session: a session's name is letters, digits, '.', '-', '_'");
        sessionPath_ = SessionPath(PlaceSession());
    }
    const RecoverOptions &r = options_.recover;
    if (options_.operands.empty())
        return UsageError("recover needs a CONTAINER");
    if (r.node && !ReadNode(*r.node, &share_, &shares_))
        return UsageError("--node takes K/N, share K of N, 1 <= K <= N");
    if (r.dryRun && spread_.Places() > 1)
        return UsageError("--dry-run measures one machine; run it without mpirun");
    if (r.wordList == "-" && spread_.Places() > 1)
        return UsageError("--wordlist -: mpirun gives standard input to rank 0 alone; name a file");
    const PlaceShareResult place = PlaceShare(share_, shares_, spread_.Place(), spread_.Places());
    share_ = place.share;
    shares_ = place.shares;
    std::vector<std::uint8_t> magic;
    if (r.expectMagic && !ReadMagic(*r.expectMagic, &magic))
        return UsageError("--expect-magic takes 1 to 8 bytes in hex, e.g. 89504e47");
    if (r.expectMagic && r.expectText)
        return UsageError("--expect-text and --expect-magic say different things");
    if (std::optional<std::string> refused = ChooseCandidates(options_, &candidates_))
        return UsageError(*refused);
    std::vector<SearchContainer> all;
    if (!PrepareAll(options_, &all, &absolute_))
        return kExitUsage;
    // Those a session opened already are not searched again.
    for (std::size_t c = 0; c < all.size(); ++c) {
        bool opened = false;
        for (const noc::recovery::Opened &o : found_)
            opened = opened || o.container == c;
        if (c < session.nearMisses.size())
            all[c].nearMisses = session.nearMisses[c];
        if (!opened) {
            index_.push_back(c);
            containers_.push_back(std::move(all[c]));
        }
    }
    return std::nullopt;
}

int Recovery::DryRun() {
    std::unique_ptr<Search> burst = MakeSearch(candidates_, containers_, from_);
    burst->TakeShare(share_, shares_);
    const std::optional<std::uint64_t> count = burst->Count();
    const auto start = std::chrono::steady_clock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(kBurst);
        burst->Cancel();
    });
    (void)burst->Run();
    // Timed at the end of the run: a search done within the burst ran for
    // less than it.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stopper.join();
    const double speed = static_cast<double>(burst->Progress().tried - from_.tried) / seconds;
    const std::string unit = candidates_.allKeys ? "keys" : "candidates";
    char line[256];
    if (count) {
        const double left = static_cast<double>(*count - std::min(*count, from_.tried));
        std::snprintf(line, sizeof line, "%llu %s, %.3g a second on %u threads here: %s",
                      static_cast<unsigned long long>(*count), unit.c_str(), speed, options_.jobs,
                      Span(left / speed).c_str());
    } else {
        std::snprintf(line, sizeof line,
                      "%s a stream, of no count before its end; %.3g a second on %u threads here",
                      unit.c_str(), speed, options_.jobs);
    }
    Print(line);
    return kExitOk;
}

// The search on quiet threads; this one draws the progress line, takes
// Ctrl-C, keeps the session, and tells and hears the other places' finds:
// the lanes never reach the spread.
SearchEnd Recovery::Watch(Search &search) {
    SearchEnd end = SearchEnd::Failed;
    std::thread runner = plat::StartQuietThread([&] { end = search.Run(); });
    std::atomic<bool> done{false};
    plat::term::DirectConsole console(nullptr, 2);
    // One progress line for the whole spread, place 0's.
    const bool progress = console.ShowsProgress() && spread_.Place() == 0;
    const auto start = std::chrono::steady_clock::now();
    auto saved = start;
    const std::uint64_t before = beforeAll_;
    std::thread waiter([&] {
        runner.join();
        done = true;
    });
    bool stopping = false;
    while (!done) {
        std::this_thread::sleep_for(kTick);
        if (!stopping && plat::term::InterruptSignal() != 0) {
            search.Cancel();
            stopping = true;
        }
        // Every container opened somewhere: this place's share is spent.
        if (finds_->Tick() && !stopping) {
            search.Cancel();
            stopping = true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - saved > kSaveEvery) {
            Keep(search);
            saved = now;
        }
        const noc::recovery::SearchProgress p = search.Progress();
        const std::uint64_t tried = spread_.Tally(p.tried);
        if (!progress || done)
            continue;
        plat::term::ProgressView view;
        view.subject = "recover";
        view.done = tried;
        view.total = countAll_.value_or(plat::kUnknownTotal);
        view.unit = candidates_.allKeys ? "keys" : "candidates";
        // The speed of this run, and the time left at it.
        const double seconds = std::chrono::duration<double>(now - start).count();
        view.seconds = tried > before ? seconds * static_cast<double>(tried) /
                                            static_cast<double>(tried - before)
                                      : 0;
        std::string line = "\r";
        line += plat::term::ProgressLine(view, console.Columns());
        console.Write(line);
    }
    waiter.join();
    if (progress)
        console.Write("\r\033[K");
    return end;
}

// The session as the search stands, under its name.
void Recovery::Keep(const Search &search) {
    if (sessionPath_.empty())
        return;
    Session session;
    session.options = options_;
    session.options.operands = absolute_;
    session.options.recover.session.reset();
    session.options.recover.restore.reset();
    session.options.recover.dryRun = false;
    if (options_.recover.near) {
        session.options.recover.near.reset();
        session.nearCheck = NearCheck(*options_.recover.near, options_.codePage);
    }
    session.position = search.Position();
    session.found = found_;
    session.nearMisses.assign(options_.operands.size(), 0);
    for (std::size_t i = 0; i < index_.size(); ++i)
        session.nearMisses[index_[i]] = search.NearMisses(i);
    for (noc::recovery::Opened opened : search.Found()) {
        opened.container = index_[opened.container];
        session.found.push_back(std::move(opened));
    }
    // What the other places found needs no search on resuming either.
    if (finds_ != nullptr)
        session.found.insert(session.found.end(), finds_->Heard().begin(), finds_->Heard().end());
    std::u16string reason;
    if (!SaveSession(sessionPath_, session, &reason))
        Say(std::string(kProgram) + ": " +
            plat::term::Explained(u"the session could not be kept", reason));
}

// Every place's finds, near misses and counts, once all have ended; and
// how the search ended, the same at every place.
SearchEnd Recovery::Gather(const Search &search, SearchEnd end) {
    std::vector<noc::recovery::Opened> close = search.Close();
    for (noc::recovery::Opened &opened : close)
        opened.container = index_[opened.container];
    finds_->Finish(close);
    foundAll_ = found_;
    for (noc::recovery::Opened opened : search.Found()) {
        opened.container = index_[opened.container];
        foundAll_.push_back(std::move(opened));
    }
    foundAll_.insert(foundAll_.end(), finds_->Heard().begin(), finds_->Heard().end());
    closeAll_ = close;
    closeAll_.insert(closeAll_.end(), finds_->HeardClose().begin(), finds_->HeardClose().end());
    // tried, exhausted, stopped, failed, then each operand's near misses.
    std::vector<std::uint64_t> figures = {
        search.Progress().tried, end == SearchEnd::Exhausted ? 1U : 0U,
        end == SearchEnd::Cancelled && Interrupted() ? 1U : 0U, end == SearchEnd::Failed ? 1U : 0U};
    figures.resize(4 + options_.operands.size(), 0);
    for (std::size_t i = 0; i < index_.size(); ++i)
        figures[4 + index_[i]] = search.NearMisses(i);
    const std::vector<std::uint64_t> sums = spread_.Sum(figures);
    triedAll_ = sums[0];
    exhaustedAll_ = sums[1] == spread_.Places();
    missesAll_.assign(sums.begin() + 4, sums.end());
    if (sums[3] != 0)
        return SearchEnd::Failed;
    if (sums[2] != 0)
        return SearchEnd::Cancelled;
    if (finds_->Everywhere())
        return SearchEnd::AllOpened;
    return exhaustedAll_ ? SearchEnd::Exhausted : end;
}

// Place 0 alone reports, so that a password is printed once however many
// places there are: it has heard every find, and its standard output is
// the one a launcher such as mpirun or a job's log shows first.
void Recovery::Report() {
    if (spread_.Place() != 0)
        return;
    for (std::size_t c = 0; c < options_.operands.size(); ++c) {
        const noc::recovery::Opened *opened = nullptr;
        for (const noc::recovery::Opened &o : foundAll_)
            opened = o.container == c && opened == nullptr ? &o : opened;
        if (opened != nullptr && !opened->byKey) {
            Print(Subject(c) + ": password " +
                  ShownPassword(opened->Password(), options_.codePage) + " (looks right)");
        } else if (opened != nullptr) {
            Print(Subject(c) + ": key " + KeyHex(opened->Key()) +
                  " (looks right); its password is not known, but 'nocturo-cli decrypt "
                  "--key-file FILE' restores it, FILE holding that line");
        } else if (exhaustedAll_) {
            Print(Subject(c) + ": not found (" + std::to_string(missesAll_[c]) + " near misses)");
        }
    }
    std::uint64_t misses = 0;
    for (std::size_t i = 0; i < index_.size(); ++i)
        misses += missesAll_[index_[i]];
    for (const noc::recovery::Opened &close : closeAll_) {
        const std::string what =
            close.byKey ? "key " + KeyHex(close.Key())
                        : "password " + ShownPassword(close.Password(), options_.codePage);
        Print(Subject(close.container) + ": near miss: " + what + " restores " +
              plat::term::Printable(Expected(close.container)) +
              "'s signature with random bytes behind it, as the right one of a compressed "
              "file would");
    }
    if (!options_.quiet)
        Say(std::string(kProgram) + ": " + std::to_string(triedAll_) + " of " +
            (countAll_ ? std::to_string(*countAll_) : std::string("?")) + " tried, " +
            std::to_string(misses) + " near misses passed the fast test only");
}

// Every place settles the same options and containers: they begin
// together or not at all, and add up their counts for the progress line.
std::optional<int> Recovery::Begin(const Search *search, std::optional<int> settled) {
    const std::optional<std::uint64_t> count =
        search != nullptr ? search->Count() : std::optional<std::uint64_t>{};
    const std::vector<std::uint64_t> sums =
        spread_.Sum({settled ? 1U : 0U, count.value_or(0), count ? 0U : 1U, from_.tried});
    if (sums[0] != 0)
        return settled.value_or(kExitUsage);
    beforeAll_ = sums[3];
    if (sums[2] == 0)
        countAll_ = sums[1];
    finds_ = std::make_unique<SpreadFinds>(spread_, options_.operands.size());
    // A place's earlier finds, from its session, are news to the others.
    for (const noc::recovery::Opened &opened : found_)
        finds_->Found(opened);
    return std::nullopt;
}

int Recovery::Run() {
    std::string why;
    if (!spread_.Begin(&why)) {
        Say(std::string(kProgram) + ": " + why);
        return kExitFailed;
    }
    const std::optional<int> settled = Settle();
    plat::ThreadLanes lanes(options_.jobs);
    // A word list from standard input is read as the file "-".
    std::optional<plat::term::StdinFiles> stdinFiles;
    if (!settled && options_.recover.wordList == "-")
        stdinFiles.emplace(plat::FilesInForce(), plat::term::WasClosed(0) ? -1 : 0);
    const plat::Installed installed(
        plat::Services{.files = stdinFiles ? &*stdinFiles : nullptr, .lanes = &lanes});
    if (!settled && options_.recover.dryRun)
        return DryRun(); // refused under a spread of several
    std::unique_ptr<Search> search;
    if (!settled) {
        search = MakeSearch(candidates_, containers_, from_);
        search->TakeShare(share_, shares_);
    }
    if (std::optional<int> refused = Begin(search.get(), settled))
        return *refused;
    search->OnFound([this](const noc::recovery::Opened &opened) {
        noc::recovery::Opened told = opened;
        told.container = index_[opened.container];
        finds_->Found(told);
    });
    const SearchEnd mine = containers_.empty() ? SearchEnd::AllOpened : Watch(*search);
    const SearchEnd end = Gather(*search, mine);
    Report();
    switch (end) {
    case SearchEnd::Cancelled:
        Keep(*search);
        if (spread_.Place() == 0)
            Say(std::string(kProgram) + ": stopped; 'nocturo-cli recover --restore " +
                sessionName_ + "' goes on from here");
        // Stopped at another place: its status, SIGINT's, is every place's.
        return kExitSignalBase + (Interrupted() ? plat::term::InterruptSignal() : SIGINT);
    case SearchEnd::Failed:
        Keep(*search);
        if (mine == SearchEnd::Failed)
            Say(std::string(kProgram) + ": " +
                plat::term::Explained(u"the candidates could not be read", search->Failure()));
        return kExitFailed;
    case SearchEnd::AllOpened:
    case SearchEnd::Exhausted:
        break;
    }
    // A finished search leaves no session to resume.
    if (!sessionPath_.empty())
        (void)plat::FilesInForce().Delete(sessionPath_.c_str());
    return end == SearchEnd::AllOpened ? kExitOk : kExitFailed;
}

} // namespace

int RunRecover(const Options &options) {
    Recovery recovery(options);
    return recovery.Run();
}

} // namespace cli
