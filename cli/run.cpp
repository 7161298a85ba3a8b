// SPDX-License-Identifier: MIT
#include "run.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "batch.h"
#include "folders.h"
#include "nocturo/container.h"
#include "nocturo/filejob.h"
#include "nocturo/lanes.h"
#include "nocturo/plausibility.h"
#include "nocturo/prompt_texts.h"
#include "nocturo/restore.h"
#include "nocturo/services.h"
#include "nocturo/wipe.h"
#include "recover.h"

namespace cli {
namespace {

using plat::term::PasswordResult;

constexpr char kProgram[] = "nocturo-cli";

// Threads of a batch for each of its places to cipher (see Gate): the
// others wait for the disk meanwhile. Measured on a virtual disk, four per
// place cut the time of a batch of small files by a third or more; more
// gained nothing, and each thread keeps the stack it ciphered on.
constexpr unsigned kThreadsPerPlace = 4;

// A whole line to descriptor fd: standard output for results, standard
// error for the rest.
void Line(int fd, const std::string &line) {
    const std::string said = line + "\n";
    (void)plat::WriteAll(fd, said.data(), said.size());
}

void Say(const std::string &line) {
    Line(2, line);
}

// subject is a name as the user or the file system gave it: escaped, so
// that no name can move the cursor or fake a line of ours.
void Tell(const std::string &subject, const std::string &what) {
    Say(plat::term::PrintableBytes(subject) + ": " + what);
}

int Interrupted() {
    return kExitSignalBase + plat::term::InterruptSignal();
}

// The password for every operand of the run, and each operand's copy, in
// memory kept out of dumps and swap where the system allows; on the stack
// when it gives none. Wiped when done with.
struct Password {
    static constexpr std::size_t kSize = plat::term::kPasswordCopy;
    char *secret = static_cast<char *>(plat::SecretAllocate(kSize));
    char fallback[kSize] = {};
    char *text = secret != nullptr ? secret : fallback;

    Password() = default;
    Password(const Password &) = delete;
    Password &operator=(const Password &) = delete;
    ~Password() {
        noc::SecureWipe(fallback, kSize);
        plat::SecretRelease(secret);
    }
};

enum class CollectResult { Ok, Failed, Usage, Interrupted };

// The first password, from the option that names its source or else from
// the terminal; source names it for the errors.
PasswordResult ReadFirstPassword(const Options &options, plat::term::Terminal &terminal,
                                 Password &password, plat::term::PasswordForm &form,
                                 std::string &source) {
    if (options.passwordFile) {
        source = *options.passwordFile;
        return plat::term::ReadPasswordFromFile(options.passwordFile->c_str(), password.text,
                                                &form);
    }
    if (options.passwordFd) {
        source = "descriptor " + std::to_string(*options.passwordFd);
        return plat::term::ReadPasswordFromDescriptor(*options.passwordFd, password.text, &form);
    }
    const PasswordResult status = plat::term::AskPassword(
        terminal, plat::term::Printable(noc::kFirstPromptCaption) + ": ", password.text, &form);
    // End of input at the prompt is the dialog's Cancel: no password.
    if (status == PasswordResult::ReadFailed) {
        noc::SecureWipe(password.text, Password::kSize);
        return PasswordResult::Ok;
    }
    return status;
}

// What a password that could not be had means for the run, said as a usage
// error where the user's options are to blame.
CollectResult Unread(PasswordResult status, const Options &options, const std::string &source) {
    switch (status) {
    case PasswordResult::Ok:
        break;
    case PasswordResult::Interrupted:
        return CollectResult::Interrupted;
    case PasswordResult::NotUtf8:
        (void)UsageError("the password from " + source + " is not UTF-8 text");
        return CollectResult::Usage;
    case PasswordResult::ReadFailed:
        (void)UsageError("cannot read the password from " + source);
        return CollectResult::Usage;
    case PasswordResult::TooLong:
        (void)UsageError("the first line of " + source + " is longer than " +
                         std::to_string(plat::term::kPasswordLineLimit) + " bytes");
        return CollectResult::Usage;
    case PasswordResult::Unsupported:
        (void)UsageError("code page " + std::to_string(options.codePage) +
                         " cannot be converted on this machine");
        return CollectResult::Usage;
    }
    return CollectResult::Ok;
}

// Which passwords are taken is the prompt's rule (TakesIncompletePassword);
// the refusal's advice is the terminal's own.
bool TakesIncompletePassword(const Options &options) {
    const bool encrypting = options.command == Command::Encrypt;
    if (!noc::TakesIncompletePassword(encrypting)) {
        Say(std::string(kProgram) + ": the password has characters that code page " +
            std::to_string(options.codePage) +
            " cannot represent; they would become '?', as would those of other passwords, "
            "which would then open the container. Choose another password, or the code "
            "page of the handheld with --codepage.");
        return false;
    }
    // The sentence goes on after "warning: ", in lower case.
    std::string warning = plat::term::Printable(noc::IncompletePasswordWarning(options.codePage));
    warning.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(warning.front())));
    if (!options.quiet)
        Say(std::string(kProgram) + ": warning: " + warning);
    return true;
}

// The second entry of a typed encryption password, compared as the window
// compares them.
CollectResult Confirm(plat::term::Terminal &terminal, const Password &password,
                      plat::term::PasswordForm &form) {
    Password confirmation;
    const PasswordResult status =
        plat::term::AskPassword(terminal, plat::term::Printable(noc::kSecondPromptCaption) + ": ",
                                confirmation.text, &form);
    if (status == PasswordResult::Interrupted)
        return CollectResult::Interrupted;
    // A confirmation that could not be had differs from the entry, as a
    // cancelled second dialog does.
    if (status != PasswordResult::Ok || std::strcmp(password.text, confirmation.text) != 0) {
        Say(std::string(kProgram) + ": " + plat::term::Printable(noc::kPasswordsDiffer));
        return CollectResult::Failed;
    }
    return CollectResult::Ok;
}

// From the option that names the source, else from the terminal: twice
// when encrypting.
CollectResult CollectPassword(const Options &options, plat::term::Terminal &terminal,
                              Password &password) {
    std::string source;
    plat::term::PasswordForm form{options.codePage};
    const PasswordResult status = ReadFirstPassword(options, terminal, password, form, source);
    if (status != PasswordResult::Ok)
        return Unread(status, options, source);
    if (password.text[0] == 0) {
        Say(std::string(kProgram) + ": " + plat::term::Printable(noc::kPromptAborted));
        return CollectResult::Failed;
    }
    if (!form.complete && !TakesIncompletePassword(options))
        return CollectResult::Failed;
    if (options.command != Command::Encrypt || options.passwordFile || options.passwordFd)
        return CollectResult::Ok;
    return Confirm(terminal, password, form);
}

// Once the system has refused to lock memory that holds the password or
// plaintext, the user hears of it, once a run: as soon as the password is
// in, and at the end for what came later.
void WarnIfUnlocked(const Options &options) {
    static bool said = false;
    if (said || options.quiet || !plat::SecretsLockRefused())
        return;
    said = true;
    Say(std::string(kProgram) +
        ": warning: the memory-lock limit (ulimit -l) kept some memory that holds the password "
        "or the files' contents from being locked: the system may write it to swap");
}

// What the job calls a condition, for lines this program prints itself.
std::string Words(noc::JobOutcome outcome) {
    return plat::term::Printable(noc::OutcomeWords(outcome));
}

// The same with the system's reason, when it gave one, as a job names it.
std::string Words(noc::JobOutcome outcome, const char16_t *reason) {
    return plat::term::Explained(noc::OutcomeWords(outcome), reason);
}

// How info marks a stored path that is not this machine's.
const char *KindMark(noc::StoredPathKind kind) {
    switch (kind) {
    case noc::StoredPathKind::Native:
        return "";
    case noc::StoredPathKind::Device:
        return " (device path)";
    case noc::StoredPathKind::Drive:
        return " (drive path)";
    case noc::StoredPathKind::Network:
        return " (network path)";
    case noc::StoredPathKind::Rooted:
        return " (foreign path)";
    case noc::StoredPathKind::Relative:
        return " (relative path)";
    }
    return "";
}

// "STORED -> PLACE (kind)": where container, holding stored, restores here.
std::string PlaceLine(const char16_t *container, const char16_t *stored) {
    char16_t place[noc::kNameCapacity] = {};
    noc::StoredPathKind kind = noc::StoredPathKind::Native;
    const noc::RestoreNameResult result =
        noc::SettleRestoreName(stored, container, noc::RestorePlace::ByKind, nullptr, place, &kind);
    std::string line = plat::term::Printable(stored) + " -> ";
    switch (result) {
    case noc::RestoreNameResult::Ok:
        line += plat::term::Printable(place);
        if (kind == noc::StoredPathKind::Native && !noc::FolderOfExists(place))
            line += " (no such folder here)";
        break;
    case noc::RestoreNameResult::NoFileName:
        line += "no file name";
        break;
    case noc::RestoreNameResult::TooLong:
        line += "name too long";
        break;
    }
    return line + KindMark(kind);
}

// Started by the first job that runs alone and kept: a batch of one job at a
// time has one after the other.
plat::Lanes &SharedLanes() {
    static plat::ThreadLanes pool(std::max(1u, std::thread::hardware_concurrency()),
                                  plat::StartQuietThread);
    return pool;
}

// Whether a restore here would find a file name in stored, which depends on
// what this system's Files take for absolute.
bool StoredPathNamesAFile(const std::u16string &stored) {
    return noc::StoredPathNamesAFile(stored.c_str());
}

// What walking the operands found beside the jobs themselves.
struct Walk {
    // For each job: the folder it lies in below the operand that named its
    // tree ('/' between the parts; empty for an operand itself), and that
    // operand (empty for none).
    std::vector<std::string> below;
    std::vector<std::string> trees;
    std::string tree;      // the operand being walked
    std::size_t links = 0; // links left out
    std::string firstLink;
};

bool ExpandOperands(const Options &options, std::vector<std::string> *jobs, Walk *walk);

int RunInfo(const Options &options) {
    std::vector<std::string> operands;
    Walk walk;
    bool failed = !ExpandOperands(options, &operands, &walk);
    for (const std::string &operand : operands) {
        std::u16string path;
        char16_t name[noc::kNameCapacity] = {};
        char16_t reason[noc::kReasonCapacity] = {};
        noc::OpenedContainer opened;
        if (plat::term::TypedPath(operand, &path))
            opened = noc::OpenContainer(path.c_str(), noc::KeepOpen::Yes, name, reason);
        if (opened.file == nullptr) {
            Tell(operand, Words(noc::JobOutcome::InputUnopened, reason));
            failed = true;
            continue;
        }
        std::uint64_t size = 0;
        // Asked right after its call, before closing answers for itself.
        const bool sized = plat::FilesInForce().Size(opened.file, &size);
        if (!sized)
            (void)plat::FilesInForce().Reason(reason, noc::kReasonCapacity);
        (void)plat::FilesInForce().Close(opened.file);
        if (opened.outcome == noc::JobOutcome::Done && sized) {
            const std::uint64_t body = size - noc::HeaderSize(opened.pathLength);
            Line(1, plat::term::PrintableBytes(operand) + ": " + PlaceLine(path.c_str(), name) +
                        " (" + std::to_string(body) + " bytes)");
        } else {
            Tell(operand, Words(sized ? opened.outcome : noc::JobOutcome::ReadFailed, reason));
            failed = true;
        }
    }
    return failed ? kExitFailed : kExitOk;
}

// Operands are UTF-8 on every system; a path made of a plain string would
// be read in the ANSI code page on Windows.
std::filesystem::path PathOf(const std::string &utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
std::string NameOf(const std::filesystem::path &path) {
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

// Whether the walk of a command takes a file of this name: every one, or
// with onlyContainers every *.noc.
bool Takes(bool onlyContainers, std::string_view name) {
    return !onlyContainers || name.ends_with(".noc");
}

// A link the walk leaves out, counted when it is one the user may have
// meant it to take: a link to a folder, or one the command would take by
// its name.
void LeaveOutLink(const std::filesystem::directory_entry &entry, const std::string &name,
                  bool onlyContainers, Walk *walk) {
    std::error_code error;
    if (!std::filesystem::is_directory(entry.status(error)) && !Takes(onlyContainers, name))
        return;
    if (walk->links++ == 0)
        walk->firstLink = name;
}

// Every regular file below folder (with onlyContainers, every one named
// *.noc), depth first, each folder's entries in byte order of their names so
// that a run over the same tree always takes the same order, with the folder
// each lies in below the operand, below (empty: the operand's own). Links
// below the folder are left alone, whatever they point at, and counted.
// False when some folder could not be read; what could be is listed all the
// same.
bool FilesBelow(const std::string &folder, const std::string &below, bool onlyContainers,
                std::vector<std::string> *found, Walk *walk) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator entries(PathOf(folder), error);
    if (error) {
        Tell(folder, "Unable to read folder: " + error.message());
        return false;
    }
    std::vector<fs::directory_entry> sorted;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error)
            break;
        sorted.push_back(*entries);
    }
    bool complete = !error;
    if (error)
        Tell(folder, "Unable to read folder: " + error.message());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto &a, const auto &b) { return NameOf(a.path()) < NameOf(b.path()); });
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    for (const fs::directory_entry &entry : sorted) {
        const std::string last = NameOf(entry.path());
        const std::string name = prefix + last;
        const fs::file_status status = entry.symlink_status(error);
        if (error)
            continue; // gone since it was listed
        if (fs::is_directory(status)) {
            const std::string deeper = below.empty() ? last : below + "/" + last;
            complete = FilesBelow(name, deeper, onlyContainers, found, walk) && complete;
        } else if (fs::is_regular_file(status)) {
            if (Takes(onlyContainers, name)) {
                found->push_back(name);
                walk->below.push_back(below);
                walk->trees.push_back(walk->tree);
            }
        } else if (fs::is_symlink(status)) {
            LeaveOutLink(entry, name, onlyContainers, walk);
        }
    }
    return complete;
}

// The one line about the links a walk left out: a tree may hold thousands,
// and a line for each would bury what the run has to say; the count tells
// that something was left, the first name where to look.
void SayLinksLeftOut(const Options &options, const Walk &walk) {
    if (walk.links == 0 || options.quiet)
        return;
    const std::string first = plat::term::PrintableBytes(walk.firstLink);
    if (walk.links == 1)
        Say(std::string(kProgram) +
            ": left out a symbolic link, which -r does not follow: " + first);
    else
        Say(std::string(kProgram) + ": left out " + std::to_string(walk.links) +
            " symbolic links, which -r does not follow; the first: " + first);
}

// The operands as jobs: with recursive, a folder stands for what lies below
// it. The folder named on the command line is followed even as a link: that
// is the user's own choice of name.
bool ExpandOperands(const Options &options, std::vector<std::string> *jobs, Walk *walk) {
    bool complete = true;
    for (const std::string &operand : options.operands) {
        std::error_code error;
        if (options.recursive && std::filesystem::is_directory(PathOf(operand), error)) {
            walk->tree = operand;
            complete = FilesBelow(operand, {}, options.command != Command::Encrypt, jobs, walk) &&
                       complete;
        } else {
            jobs->push_back(operand);
            walk->below.emplace_back();
            walk->trees.emplace_back();
        }
    }
    SayLinksLeftOut(options, *walk);
    return complete;
}

// A usage error when the run has no source of a password at all.
std::optional<int> CheckPasswordSource(const Options &options,
                                       const plat::term::Terminal &terminal) {
    if (!options.passwordFile && !options.passwordFd && !terminal.Available())
        return UsageError("no terminal to ask for the password; use --password-file or "
                          "--password-fd");
    return std::nullopt;
}

// The run's password from its source; the exit status when there is none.
std::optional<int> ObtainPassword(const Options &options, plat::term::Terminal &terminal,
                                  Password &password) {
    if (const std::optional<int> status = CheckPasswordSource(options, terminal))
        return status;
    switch (CollectPassword(options, terminal, password)) {
    case CollectResult::Ok:
        return std::nullopt;
    case CollectResult::Failed:
        return kExitFailed;
    case CollectResult::Usage:
        return kExitUsage;
    case CollectResult::Interrupted:
        return Interrupted();
    }
    return std::nullopt;
}

// The key of decrypt --key-file: 16 hex digits on the file's first line,
// read as a password is, into key's first 8 bytes.
std::optional<int> ReadKey(const std::string &file, Password &key) {
    Password line;
    const PasswordResult status = plat::term::ReadPasswordFromFile(file.c_str(), line.text);
    if (status == PasswordResult::Interrupted)
        return Interrupted();
    if (status != PasswordResult::Ok)
        return UsageError("cannot read the key from " + plat::term::PrintableBytes(file));
    static constexpr char kDigits[] = "0123456789abcdef0123456789ABCDEF";
    std::size_t digits = 0;
    for (; line.text[digits] != 0 && digits < 17; ++digits) {
        const char *at = std::strchr(kDigits, line.text[digits]);
        if (at == nullptr)
            break;
        const auto nibble = static_cast<unsigned>((at - kDigits) % 16);
        auto *bytes = reinterpret_cast<unsigned char *>(key.text);
        const unsigned high = bytes[digits / 2];
        bytes[digits / 2] = static_cast<unsigned char>(high << 4 | nibble);
    }
    if (digits != 16 || line.text[digits] != 0) {
        noc::SecureWipe(key.text, Password::kSize);
        return UsageError(plat::term::PrintableBytes(file) +
                          " holds no key: its first line is 16 hex digits");
    }
    return std::nullopt;
}

// What the password restores of each container, judged; nothing is written.
int RunVerify(const Options &options) {
    std::vector<std::string> operands;
    Walk walk;
    // Whether nothing failed or looked wrong, and whether something could
    // not be told.
    bool noneWrong = ExpandOperands(options, &operands, &walk);
    bool untold = false;
    plat::term::Terminal terminal;
    Password password;
    if (const std::optional<int> status = ObtainPassword(options, terminal, password))
        return *status;
    WarnIfUnlocked(options);
    for (const std::string &operand : operands) {
        if (plat::term::InterruptSignal() != 0)
            break;
        std::u16string path;
        if (!plat::term::TypedPath(operand, &path)) {
            Tell(operand, Words(noc::JobOutcome::InputUnopened));
            noneWrong = false;
            continue;
        }
        // Verifying wipes the copy it is given; the run keeps its own.
        Password copy;
        std::memcpy(copy.text, password.text, Password::kSize);
        char16_t stored[noc::kNameCapacity] = {};
        char16_t reason[noc::kReasonCapacity] = {};
        noc::Plausibility plausibility;
        const noc::VerifyResult verified =
            noc::VerifyContainer(path.c_str(), copy.text, stored, &plausibility, reason);
        noneWrong = noneWrong && verified == noc::VerifyResult::Judged &&
                    plausibility.verdict != noc::Verdict::LooksWrong;
        untold = untold || (verified == noc::VerifyResult::Judged &&
                            plausibility.verdict == noc::Verdict::CannotTell);
        switch (verified) {
        case noc::VerifyResult::Judged:
            break;
        case noc::VerifyResult::InputUnopened:
            Tell(operand, Words(noc::JobOutcome::InputUnopened, reason));
            continue;
        case noc::VerifyResult::InputUnread:
            Tell(operand, Words(noc::JobOutcome::ReadFailed, reason));
            continue;
        case noc::VerifyResult::NotAContainer:
            Tell(operand, Words(noc::JobOutcome::NotAContainer));
            continue;
        case noc::VerifyResult::NoMemory:
            Tell(operand, Words(noc::JobOutcome::NoMemory));
            continue;
        }
        const std::string expected = plat::term::Printable(plausibility.expected);
        std::string line;
        switch (plausibility.verdict) {
        case noc::Verdict::LooksRight:
            line = "looks right (" + expected + ")";
            break;
        case noc::Verdict::LooksWrong:
            line = "looks wrong: it restores random bytes, not " + expected;
            break;
        case noc::Verdict::CannotTell:
            line = expected.empty() ? "cannot tell: its name says nothing of its type"
                                    : "cannot tell whether it is " + expected;
            break;
        }
        if (!options.quiet)
            Line(1, plat::term::PrintableBytes(operand) + ": " + line);
    }
    if (plat::term::InterruptSignal() != 0)
        return Interrupted();
    if (!noneWrong)
        return kExitFailed;
    return untold ? kExitUntold : kExitOk;
}

// Restoring: the leading operands that the job would refuse before it
// needs the password (an input it cannot open, a header that is no
// container's), each refused as the job refuses it and taken off the front
// of operands. Only up to the first usable container: the operands after
// it come after its job, which may make or replace them.
bool RefuseUnusableContainers(std::vector<std::string> *operands) {
    plat::term::TerminalUi ui(plat::term::Answers{}, nullptr, 2);
    std::size_t refused = 0;
    for (; refused < operands->size(); ++refused) {
        const std::string &operand = (*operands)[refused];
        std::u16string path;
        char16_t reason[noc::kReasonCapacity] = {};
        const noc::JobOutcome outcome = plat::term::TypedPath(operand, &path)
                                            ? noc::CheckContainer(path.c_str(), reason)
                                            : noc::JobOutcome::InputUnopened;
        if (outcome == noc::JobOutcome::Done)
            break;
        constexpr std::uint32_t kStyleError =
            plat::kBoxOk | plat::kBoxIconError | plat::kBoxForeground;
        ui.Begin(operand);
        if (reason[0] != 0)
            (void)ui.ShowError(plat::Window::None, noc::OutcomeMessage(outcome), reason, u"Error",
                               kStyleError);
        else
            (void)ui.ShowBox(plat::Window::None, noc::OutcomeMessage(outcome), u"Error",
                             kStyleError);
    }
    operands->erase(operands->begin(), operands->begin() + static_cast<std::ptrdiff_t>(refused));
    return refused == 0;
}

// What the jobs of a batch share, settled before the first of them starts.
struct BatchPlan {
    std::vector<std::string> operands;
    // Empty where an operand makes no usable name.
    std::vector<std::u16string> paths;
    std::unique_ptr<NameOrder> order;
    std::unique_ptr<Gate> gate; // null: no job waits for a place to cipher
    unsigned threads = 1;
    // One byte per operand, each written by its own job alone.
    std::vector<unsigned char> failed;
    // -r with -C: where each operand lies below the tree it was found in,
    // and that tree (see Walk); empty otherwise.
    std::vector<std::string> below;
    std::vector<std::string> trees;
};

// "-" as the FILE to encrypt: standard input, as ccrypt, gpg and age read
// it. Restoring, "-" is a container's name like any other.
bool FromStdin(const Options &options) {
    return options.command == Command::Encrypt &&
           std::find(options.operands.begin(), options.operands.end(), "-") !=
               options.operands.end();
}

// Encrypting with every replacement agreed to, no job can end up writing
// another name than its container's: the jobs need not take turns. True
// when order was told every operand's names.
bool DeclareContainers(const Options &options, const std::vector<std::u16string> &paths,
                       std::u16string_view separators, NameOrder &order) {
    if (options.command != Command::Encrypt || !options.force || options.output)
        return false;
    std::vector<std::u16string> containers(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!paths[i].empty())
            containers[i] = noc::ContainerName(paths[i].c_str());
    }
    if (!NamesStandApart(paths, containers, separators))
        return false;
    for (std::size_t i = 0; i < paths.size(); ++i)
        order.Declare(i, paths[i], containers[i]);
    return true;
}

// The batch over operands, whose names files answers for.
BatchPlan PlanBatch(const Options &options, std::vector<std::string> operands, plat::Files &files) {
    BatchPlan plan;
    plan.operands = std::move(operands);
    const std::size_t count = plan.operands.size();
    plan.failed.assign(count, 0);
    plan.paths.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (FromStdin(options))
            plan.paths[i] = plat::term::kStdinName;
        else if (!plat::term::TypedPath(plan.operands[i], &plan.paths[i]))
            plan.paths[i].clear();
    }
    plan.order = std::make_unique<NameOrder>(count);
    plan.order->Inputs(plan.paths, files.NativeSeparators());
    const bool declared =
        DeclareContainers(options, plan.paths, files.NativeSeparators(), *plan.order);
    // Then -j N is N jobs ciphering at once, and more beside them waiting for
    // the disk, which confirms several outputs at once as fast as one. Jobs
    // that take turns spend their first steps (a restore's key and its check
    // among them) one after the other: more threads would only compete with
    // the one whose turn it is.
    plan.threads = options.jobs;
    if (declared && options.jobs > 1) {
        plan.threads = options.jobs * kThreadsPerPlace;
        plan.gate = std::make_unique<Gate>(options.jobs);
    }
    return plan;
}

bool ToStdout(const Options &options) {
    return options.output && *options.output == "-";
}

// What the terminal answers for every job of the run.
plat::term::Answers AnswersFor(const Options &options) {
    plat::term::Answers answers;
    // -f replaces what lies beside the operand or where the user pointed;
    // a stored path may lead anywhere, and needs a consent of its own.
    answers.replace = options.force ? plat::term::Answer::Yes : plat::term::Answer::Ask;
    answers.replaceStored =
        options.replaceStoredPath ? plat::term::Answer::Yes : plat::term::Answer::Ask;
    // Standard output is no file a viewer could open, nor standard input
    // one to remove.
    answers.closing =
        ToStdout(options) || FromStdin(options) ? plat::term::Answer::No : options.closing;
    answers.quiet = options.quiet;
    return answers;
}

// What every job of the run is given. fileJob points into the names beside
// it, so a setup stays where it was made.
struct JobSetup {
    JobSetup() = default;
    JobSetup(const JobSetup &) = delete;
    JobSetup &operator=(const JobSetup &) = delete;

    noc::FileJobOptions fileJob;
    plat::term::Answers answers;
    std::u16string outputName;
    std::u16string storedPath;
    std::u16string folder;
    std::optional<plat::term::StdoutFiles> stdoutFiles; // with -o -
    std::optional<plat::term::StdinFiles> stdinFiles;   // encrypting "-"
    plat::Files *files = nullptr;                       // the Files the jobs run on
};

// The exit status when the output's name is unusable.
std::optional<int> SetUpJobs(const Options &options, JobSetup *setup) {
    if (ToStdout(options)) {
        setup->outputName = plat::term::kStdoutName;
    } else if (options.output && !plat::term::TypedPath(*options.output, &setup->outputName)) {
        return UsageError("unusable output name: " + *options.output);
    }
    setup->answers = AnswersFor(options);
    setup->files = &plat::FilesInForce();
    if (ToStdout(options))
        setup->files =
            &setup->stdoutFiles.emplace(plat::FilesInForce(), plat::term::WasClosed(1) ? -1 : 1);
    if (FromStdin(options))
        setup->files = &setup->stdinFiles.emplace(*setup->files, plat::term::WasClosed(0) ? -1 : 0);
    if (options.storedPath)
        (void)plat::FromUtf8(*options.storedPath, &setup->storedPath); // checked by Run
    if (options.directory)
        (void)plat::term::TypedPath(*options.directory, &setup->folder); // checked by Run

    noc::FileJobOptions &fileJob = setup->fileJob;
    // A script is not asked where a foreign path goes: beside its container.
    fileJob.confirmPlace = false;
    if (options.storedPath)
        fileJob.storedPath = setup->storedPath.c_str();
    if (options.directory)
        fileJob.restoreFolder = setup->folder.c_str();
    if (options.output)
        fileJob.outputName = setup->outputName.c_str();
    // No file is made of what looks like a wrong password's, unless asked.
    fileJob.check = options.noCheck ? noc::PasswordCheck::Skip : noc::PasswordCheck::Refuse;
    // Made to last all at once when the batch is over: a folder is flushed
    // once rather than once a file.
    fileJob.settleNames = false;
    return std::nullopt;
}

// Operand i's file job, with its Ui and its ordered Files in force for this
// thread alone. Restoring a tree into -C, the file goes into the folder that
// mirrors its container's, made as it is needed.
noc::FileJobResult RunOrderedJob(const Options &options, const JobSetup &setup, BatchPlan &plan,
                                 const Password &password, std::size_t i, plat::Ui &ui) {
    // The job wipes the copy it is given; the run keeps its own.
    Password copy;
    std::memcpy(copy.text, password.text, Password::kSize);
    noc::FileJobOptions fileJob = setup.fileJob;
    plat::Files *files = setup.files;
    std::vector<MirroredFolder> mirrored;
    std::optional<FolderMakingFiles> folders;
    if (i < plan.below.size() && !plan.below[i].empty()) {
        mirrored = MirrorFolders(setup.folder, plan.below[i], plan.trees[i],
                                 setup.files->NativeSeparators()[0]);
        fileJob.restoreFolder = mirrored.back().path.c_str();
        files = &folders.emplace(*setup.files, mirrored);
    }
    const std::unique_ptr<plat::Files> ordered = plan.order->For(i, *files, plan.gate.get());
    const plat::Installed own(plat::Services{ordered.get(), &ui}, plat::Installed::Scope::Thread);
    return noc::RunFileJob(plat::Window::None, options.command == Command::Encrypt ? 0 : 1,
                           plan.paths[i].c_str(), copy.text, fileJob);
}

// An output that could not be created under a name that something holds
// already, which -f could not have replaced either: no regular file that
// may be written (a read-only file, a folder) or one another job has open.
// The job's probe found nothing it could open, so no notice named it; this
// line does. Not for what the batch refused for its own reasons.
void SayWhatStandsThere(const std::string &operand, const char16_t *name, plat::Files &files,
                        plat::term::Console &console) {
    std::error_code error;
    const std::filesystem::path path = PathOf(plat::Utf8(name));
    if (name[0] == 0 || !std::filesystem::exists(std::filesystem::symlink_status(path, error)))
        return;
    if (plat::File *probe = files.OpenExistingForWriting(name)) {
        (void)files.Close(probe); // nothing was written through it
        return;
    }
    console.Write(plat::term::PrintableBytes(operand) + ": " + plat::term::Printable(name) +
                  " exists; -f replaces only a regular file that may be written and that no "
                  "other job has open\n");
}

// Operand i's job, on a worker: what it says goes to console; what it
// returns, the restored file's name, to standard output.
std::string RunOperand(const Options &options, const JobSetup &setup, BatchPlan &plan,
                       const Password &password, std::size_t i, plat::term::Console &console) {
    // However the job ends, the operands after it may go on.
    struct Done {
        NameOrder &order;
        std::size_t i;
        ~Done() { order.Finish(i); }
    } done{*plan.order, i};
    const std::string &operand = plan.operands[i];
    if (plat::term::InterruptSignal() != 0)
        return {}; // not started: nothing to say
    plat::term::TerminalUi ui(setup.answers, console);
    ui.Begin(FromStdin(options) ? "standard input" : operand, i + 1, plan.operands.size());
    if (plan.paths[i].empty()) {
        console.Write(plat::term::PrintableBytes(operand) + ": " +
                      Words(noc::JobOutcome::InputUnopened) + "\n");
        plan.failed[i] = 1;
        return {};
    }
    const noc::FileJobResult result = RunOrderedJob(options, setup, plan, password, i, ui);
    if (result.outcome != noc::JobOutcome::Done) {
        if (result.outcome == noc::JobOutcome::FolderMissing)
            console.Write(plat::term::PrintableBytes(operand) +
                          ": restore it elsewhere with -C DIR or -o PATH ('" +
                          std::string(kProgram) + " info' shows where it would go)\n");
        if (result.outcome == noc::JobOutcome::OutputUnopened && !ToStdout(options))
            SayWhatStandsThere(operand, result.outputName, *setup.files, console);
        plan.failed[i] = 1;
        return {};
    }
    if (options.command == Command::Encrypt || ToStdout(options) || options.quiet ||
        plat::term::InterruptSignal() != 0)
        return {};
    return plat::term::Printable(result.output) + "\n";
}

// Every operand's job, on workers while this thread serves the terminal.
void RunBatch(const Options &options, const JobSetup &setup, BatchPlan &plan,
              const Password &password, plat::term::Terminal &terminal) {
    plat::term::DirectConsole console(&terminal, 2);
    // Extra lanes pay only where cores would idle: jobs that run side by side
    // keep every core busy already.
    const bool alone = std::min<std::size_t>(plan.operands.size(), options.jobs) == 1;
    const plat::Installed lanes(plat::Services{.lanes = alone ? &SharedLanes() : nullptr});
    RunOnWorkers(plan.operands.size(), plan.threads, console,
                 [&](std::size_t i, plat::term::Console &channel) {
                     return RunOperand(options, setup, plan, password, i, channel);
                 });
}

int RunJobs(const Options &options) {
    const bool encrypting = options.command == Command::Encrypt;

    std::vector<std::string> operands;
    Walk walk;
    bool failed = !ExpandOperands(options, &operands, &walk);
    if (options.output && operands.size() != 1)
        return UsageError("-o/--output takes exactly one file");

    plat::term::Terminal terminal;
    if (!options.keyFile) {
        if (const std::optional<int> status = CheckPasswordSource(options, terminal))
            return *status;
    }
    if (!encrypting && !operands.empty() && !RefuseUnusableContainers(&operands)) {
        failed = true;
        if (operands.empty())
            return kExitFailed; // the password is not needed at all
        const auto refused = static_cast<std::ptrdiff_t>(walk.below.size() - operands.size());
        walk.below.erase(walk.below.begin(), walk.below.begin() + refused);
        walk.trees.erase(walk.trees.begin(), walk.trees.begin() + refused);
    }
    Password password;
    Password key;
    if (options.keyFile) {
        if (const std::optional<int> status = ReadKey(*options.keyFile, key))
            return *status;
        // The job is given the key; its password stands for none.
        password.text[0] = '-';
    } else if (const std::optional<int> status = ObtainPassword(options, terminal, password)) {
        return *status;
    }
    WarnIfUnlocked(options);

    JobSetup setup;
    if (const std::optional<int> status = SetUpJobs(options, &setup))
        return *status;
    if (options.keyFile)
        setup.fileJob.key = reinterpret_cast<const std::uint8_t *>(key.text);
    const plat::Installed installed(plat::Services{.files = setup.files});
    BatchPlan plan = PlanBatch(options, std::move(operands), *setup.files);
    if (options.directory && options.recursive) {
        plan.below = std::move(walk.below);
        plan.trees = std::move(walk.trees);
    }
    RunBatch(options, setup, plan, password, terminal);
    if (!setup.files->SettleNames()) {
        Say(std::string(kProgram) + ": the names of the outputs may not survive a crash: the disk "
                                    "did not confirm them");
        failed = true;
    }

    for (const unsigned char operandFailure : plan.failed)
        failed = failed || operandFailure != 0;
    if (plat::term::InterruptSignal() != 0)
        return Interrupted();
    return failed ? kExitFailed : kExitOk;
}

} // namespace

namespace {

// Encrypting standard input: what a file would give the job and standard
// input cannot, asked of the options instead. A usage error when missing.
std::optional<int> CheckStdinInput(const Options &options) {
    if (options.operands.size() != 1)
        return UsageError("'-' (standard input) is encrypted alone: no other FILE with it");
    if (!options.storedPath)
        return UsageError("encrypting standard input needs --stored-path: the container records "
                          "the path its file restores to, and standard input has none");
    if (!options.output)
        return UsageError("encrypting standard input needs -o: there is no file name to put "
                          ".noc after");
    if (options.closing == plat::term::Answer::Yes)
        return UsageError("--remove-original cannot remove standard input");
    if ((options.passwordFile && *options.passwordFile == "-") ||
        (options.passwordFd && *options.passwordFd == 0))
        return UsageError("standard input cannot hold both the password and the file to encrypt");
    return std::nullopt;
}

} // namespace

int UsageError(const std::string &what) {
    Say(std::string(kProgram) + ": " + what + " (try '" + kProgram + " --help')");
    return kExitUsage;
}

int Run(const Options &options) {
    if (options.output && options.operands.size() != 1)
        return UsageError("-o/--output takes exactly one operand");
    if (options.storedPath) {
        if (options.operands.size() != 1)
            return UsageError("--stored-path takes exactly one FILE");
        std::u16string stored;
        // A path for another system is text: no escaped bytes go to it.
        if (!plat::IsUtf8(*options.storedPath) || !plat::FromUtf8(*options.storedPath, &stored))
            return UsageError("--stored-path is not UTF-8 text");
        if (stored.empty())
            return UsageError("--stored-path is empty");
        // Such a container could be restored under no name of its own.
        if (!StoredPathNamesAFile(stored))
            return UsageError("--stored-path names no file: its last part is empty, \".\" or "
                              "\"..\"");
        if (stored.size() > noc::kMaxSourcePathLength)
            return UsageError("--stored-path is longer than " +
                              std::to_string(noc::kMaxSourcePathLength) + " UTF-16 characters");
    }
    if (options.directory) {
        std::u16string folder;
        if (!plat::term::TypedPath(*options.directory, &folder) ||
            !plat::FilesInForce().IsFolder(folder.c_str()))
            return UsageError("-C/--directory: no such folder: " + *options.directory);
    }
    if (options.jobs == 0)
        return UsageError("-j/--jobs takes at least one worker");
    if (FromStdin(options)) {
        if (const std::optional<int> status = CheckStdinInput(options))
            return *status;
    } else if (options.command == Command::Encrypt && ToStdout(options)) {
        return UsageError("-o - writes to standard output when restoring, or when encrypting "
                          "standard input ('-')");
    }
    if (options.command == Command::Decrypt && options.output && *options.output == "-" &&
        options.closing == plat::term::Answer::Yes)
        return UsageError("--open cannot open standard output");
    if (options.command == Command::Info)
        return RunInfo(options);
    if (options.command == Command::Recover)
        return RunRecover(options);
    const int status = options.command == Command::Verify ? RunVerify(options) : RunJobs(options);
    WarnIfUnlocked(options);
    return status;
}

} // namespace cli
