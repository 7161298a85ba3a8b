// SPDX-License-Identifier: MIT
// nocturo-cli recover: the search for a forgotten password, on a terminal.
// The engine is recovery/'s; what is here is reading the options into a
// search, the progress line, Ctrl-C and the session, and the report.
#include "recover.h"

#include <chrono>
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
#include "nocturo/system.h"
#include "nocturo/wipe.h"
#include "nocturo/wordlist.h"
#include "run.h"
#include "session.h"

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
    noc::recovery::MaskSpec spec;
    spec.mask = *options.recover.mask;
    for (std::size_t i = 0; i < 4; ++i)
        spec.custom[i] = options.recover.custom[i].value_or("");
    spec.increment = options.recover.increment;
    const unsigned page = options.codePage;
    noc::recovery::MaskResult probe = noc::recovery::MakeMaskSource(spec, page);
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
    candidates->make = [spec, page] { return noc::recovery::MakeMaskSource(spec, page).source; };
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
    void Report(const Search &search, SearchEnd end);
    void Keep(const Search &search);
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
};

// Options, session and containers read and checked; an exit status when
// the search cannot begin.
std::optional<int> Recovery::Settle() {
    Session session;
    const RecoverOptions &asked = options_.recover;
    if (asked.restore) {
        sessionName_ = *asked.restore;
        if (!IsSessionName(sessionName_))
            return UsageError("--restore: a session's name is letters, digits, '.', '-', '_'");
        sessionPath_ = SessionPath(sessionName_);
        std::u16string reason;
        if (sessionPath_.empty() || !LoadSession(sessionPath_, &session, &reason))
            return UsageError(
                plat::term::Explained(u"cannot read the session " +
                                          std::u16string(sessionName_.begin(), sessionName_.end()),
                                      reason));
        const unsigned jobs = options_.jobs;
        options_ = session.options;
        options_.jobs = jobs;
        from_ = session.position;
        found_ = session.found;
    } else {
        sessionName_ = asked.session.value_or(kDefaultSession);
        if (!IsSessionName(sessionName_))
            return UsageError("--session: a session's name is letters, digits, '.', '-', '_'");
        sessionPath_ = SessionPath(sessionName_);
    }
    const RecoverOptions &r = options_.recover;
    if (options_.operands.empty())
        return UsageError("recover needs a CONTAINER");
    if (r.node && !ReadNode(*r.node, &share_, &shares_))
        return UsageError("--node takes K/N, share K of N, 1 <= K <= N");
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
// Ctrl-C and keeps the session.
SearchEnd Recovery::Watch(Search &search) {
    SearchEnd end = SearchEnd::Failed;
    std::thread runner = plat::StartQuietThread([&] { end = search.Run(); });
    std::atomic<bool> done{false};
    plat::term::DirectConsole console(nullptr, 2);
    const bool progress = console.ShowsProgress();
    const auto start = std::chrono::steady_clock::now();
    auto saved = start;
    const std::uint64_t before = from_.tried;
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
        const auto now = std::chrono::steady_clock::now();
        if (now - saved > kSaveEvery) {
            Keep(search);
            saved = now;
        }
        if (!progress || done)
            continue;
        const noc::recovery::SearchProgress p = search.Progress();
        plat::term::ProgressView view;
        view.subject = "recover";
        view.done = p.tried;
        view.total = p.count.value_or(plat::kUnknownTotal);
        view.unit = candidates_.allKeys ? "keys" : "candidates";
        // The speed of this run, and the time left at it.
        const double seconds = std::chrono::duration<double>(now - start).count();
        view.seconds = p.tried > before ? seconds * static_cast<double>(p.tried) /
                                              static_cast<double>(p.tried - before)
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
    session.position = search.Position();
    session.found = found_;
    session.nearMisses.assign(options_.operands.size(), 0);
    for (std::size_t i = 0; i < index_.size(); ++i)
        session.nearMisses[index_[i]] = search.NearMisses(i);
    for (noc::recovery::Opened opened : search.Found()) {
        opened.container = index_[opened.container];
        session.found.push_back(std::move(opened));
    }
    std::u16string reason;
    if (!SaveSession(sessionPath_, session, &reason))
        Say(std::string(kProgram) + ": " +
            plat::term::Explained(u"the session could not be kept", reason));
}

void Recovery::Report(const Search &search, SearchEnd end) {
    std::vector<noc::recovery::Opened> found = found_;
    for (noc::recovery::Opened opened : search.Found()) {
        opened.container = index_[opened.container];
        found.push_back(std::move(opened));
    }
    for (std::size_t c = 0; c < options_.operands.size(); ++c) {
        const noc::recovery::Opened *opened = nullptr;
        for (const noc::recovery::Opened &o : found)
            opened = o.container == c ? &o : opened;
        if (opened != nullptr && !opened->byKey) {
            Print(Subject(c) + ": password " +
                  ShownPassword(opened->Password(), options_.codePage) + " (looks right)");
        } else if (opened != nullptr) {
            Print(Subject(c) + ": key " + KeyHex(opened->Key()) +
                  " (looks right); its password is not known, but 'nocturo-cli decrypt "
                  "--key-file FILE' restores it, FILE holding that line");
        }
    }
    std::uint64_t misses = 0;
    for (std::size_t i = 0; i < index_.size(); ++i) {
        misses += search.NearMisses(i);
        bool opened = false;
        for (const noc::recovery::Opened &o : search.Found())
            opened = opened || o.container == i;
        if (!opened && end == SearchEnd::Exhausted)
            Print(Subject(index_[i]) + ": not found (" + std::to_string(search.NearMisses(i)) +
                  " near misses)");
    }
    for (const noc::recovery::Opened &close : search.Close()) {
        const std::string what =
            close.byKey ? "key " + KeyHex(close.Key())
                        : "password " + ShownPassword(close.Password(), options_.codePage);
        Print(Subject(index_[close.container]) + ": near miss: " + what + " restores " +
              plat::term::Printable(containers_[close.container].expected) +
              "'s signature with random bytes behind it, as the right one of a compressed "
              "file would");
    }
    if (!options_.quiet)
        Say(std::string(kProgram) + ": " + std::to_string(search.Progress().tried) + " of " +
            (search.Count() ? std::to_string(*search.Count()) : std::string("?")) + " tried, " +
            std::to_string(misses) + " near misses passed the fast test only");
}

int Recovery::Run() {
    if (std::optional<int> status = Settle())
        return *status;
    plat::ThreadLanes lanes(options_.jobs);
    // A word list from standard input is read as the file "-".
    std::optional<plat::term::StdinFiles> stdinFiles;
    if (options_.recover.wordList == "-")
        stdinFiles.emplace(plat::FilesInForce(), plat::term::WasClosed(0) ? -1 : 0);
    const plat::Installed installed(
        plat::Services{.files = stdinFiles ? &*stdinFiles : nullptr, .lanes = &lanes});
    if (options_.recover.dryRun)
        return DryRun();
    std::unique_ptr<Search> search = MakeSearch(candidates_, containers_, from_);
    search->TakeShare(share_, shares_);
    if (containers_.empty()) {
        Report(*search, SearchEnd::AllOpened);
        return kExitOk;
    }
    const SearchEnd end = Watch(*search);
    Report(*search, end);
    switch (end) {
    case SearchEnd::Cancelled:
        Keep(*search);
        Say(std::string(kProgram) + ": stopped; 'nocturo-cli recover --restore " + sessionName_ +
            "' goes on from here");
        return kExitSignalBase + plat::term::InterruptSignal();
    case SearchEnd::Failed:
        Keep(*search);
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
