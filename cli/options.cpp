// SPDX-License-Identifier: MIT
#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <string_view>
#include <vector>

#include "nocturo/identity.h"

namespace cli {
namespace {

// --codepage, for every command that turns a password into a key.
void AddCodePage(CLI::App &command, Options &options) {
    command
        .add_option("--codepage", options.codePage,
                    "The Windows code page of the handheld the password was typed on (default "
                    "1252)")
        ->type_name("N")
        // CLI11 reads an empty value as 0, and IsMember's refusal of it has
        // no words, which CLI11 takes for no refusal at all.
        ->check(CLI::Validator(
            [](std::string &value) {
                return value.empty() ? std::string("no code page given") : std::string();
            },
            ""))
        ->check(CLI::IsMember(
            std::vector<unsigned>(std::begin(plat::kCodePages), std::end(plat::kCodePages))));
}

void AddPasswordOptions(CLI::App &command, Options &options) {
    CLI::Option *file =
        command
            .add_option("--password-file", options.passwordFile,
                        "Read the password from the first line of this file ('-': standard input)")
            ->type_name("FILE");
    command
        .add_option("--password-fd", options.passwordFd,
                    "Read the password from the first line of this file descriptor")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber)
        ->excludes(file);
    AddCodePage(command, options);
}

// --yes-flag / --no-flag: the answer to one question, asked when neither.
void AddAnswer(CLI::App &command, Options &options, const std::string &yes, const std::string &no,
               const std::string &what) {
    // Callbacks rather than a bound bool, because two flags set one three-way answer: with neither
    // given, closing keeps Ask. CLI11 makes an exclusion mutual, so the pair is refused in either
    // order.
    CLI::Option *yesFlag = command.add_flag_callback(
        yes, [&options] { options.closing = plat::term::Answer::Yes; }, "Answer yes: " + what);
    command
        .add_flag_callback(
            no, [&options] { options.closing = plat::term::Answer::No; }, "Answer no: " + what)
        ->excludes(yesFlag);
}

// -r: a folder operand stands for the files below it.
void AddRecursive(CLI::App &command, Options &options, bool everyFile) {
    command.add_flag("-r,--recursive", options.recursive,
                     everyFile ? "A FOLDER operand: every regular file below it"
                               : "A FOLDER operand: every *.noc file below it");
}

// -j and -r, the same for both commands.
void AddBatchOptions(CLI::App &command, Options &options, const std::string &what) {
    command
        .add_option("-j,--jobs", options.jobs,
                    "Run up to N " + what + " at once (default: one per processor core)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    AddRecursive(command, options, what == "files");
}

// recover: the candidates, what the files hold, the session.
CLI::App *AddRecover(CLI::App &app, Options &options) {
    RecoverOptions &r = options.recover;
    CLI::App *recover = app.add_subcommand(
        "recover", "Try candidate passwords on each CONTAINER and print the one that opens it; "
                   "writes nothing but its session");
    recover->add_option("CONTAINER", options.operands, "Containers of one forgotten password")
        ->type_name("");
    recover->add_option("--mask", r.mask, "Every password of a mask: ?l ?u ?d ?s ?a ?b, ?1 to ?4")
        ->type_name("MASK");
    const char *const names[] = {"-1,--custom-charset1", "-2,--custom-charset2",
                                 "-3,--custom-charset3", "-4,--custom-charset4"};
    for (std::size_t i = 0; i < 4; ++i)
        recover->add_option(names[i], r.custom[i], "The characters of ?" + std::to_string(i + 1))
            ->type_name("CHARS");
    recover->add_flag("--increment", r.increment, "The mask's shorter lengths first");
    recover
        ->add_option("--wordlist", r.wordList, "Every line of a UTF-8 file ('-': standard input)")
        ->type_name("FILE");
    recover->add_option("--rules", r.rules, "Each word changed by each rule (hashcat's syntax)")
        ->type_name("FILE");
    CLI::Option *near =
        recover->add_option("--near", r.near, "The typing slips of a password remembered almost")
            ->type_name("PASSWORD");
    recover
        ->add_option("--near-file", r.nearFile,
                     "--near's password, the first line of a file ('-': standard input)")
        ->type_name("FILE")
        ->excludes(near);
    recover->add_flag("--all-keys", r.allKeys,
                      "Every DES key: finds the key, not the password, however long it was");
    recover->add_flag("--expect-text", r.expectText, "The files are text, whatever their names");
    recover
        ->add_option("--expect-magic", r.expectMagic,
                     "The files begin with these bytes, whatever their names")
        ->type_name("HEX");
    recover->add_option("--session", r.session, "Keep the search's place under this name")
        ->type_name("NAME");
    recover->add_option("--restore", r.restore, "Go on with the search kept under this name")
        ->type_name("NAME");
    recover->add_option("--node", r.node, "Try only share K of N, for one of N machines")
        ->type_name("K/N");
    recover->add_flag("--dry-run", r.dryRun,
                      "Print how many candidates there are and how long they take here");
    AddCodePage(*recover, options);
    recover
        ->add_option("-j,--jobs", options.jobs,
                     "Search on N threads (default: one per processor core)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    return recover;
}

// What CLI11 prints for --help or --version, kept for the caller to print.
CommandLine &Answered(const CLI::App &app, const CLI::ParseError &answer, CommandLine &line) {
    std::ostringstream out;
    // Given a stream, exit writes the help or version text there and returns the status to end
    // with, so nothing is printed yet.
    line.status = app.exit(answer, out);
    line.text = out.str();
    line.reading = CommandLine::Reading::Answer;
    return line;
}

// How many single-character edits (a swap of two neighbours among them)
// turn typed into known: the measure of a slip of the fingers.
std::size_t EditDistance(std::string_view typed, std::string_view known) {
    std::vector<std::vector<std::size_t>> d(typed.size() + 1,
                                            std::vector<std::size_t>(known.size() + 1));
    for (std::size_t i = 0; i <= typed.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= known.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= typed.size(); ++i) {
        for (std::size_t j = 1; j <= known.size(); ++j) {
            const std::size_t change = typed[i - 1] == known[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && typed[i - 1] == known[j - 2] && typed[i - 2] == known[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[typed.size()][known.size()];
}

// The name typed was most likely meant for: the one fewest edits away, when
// they are few beside its length, or the only one it begins. Empty when
// none is near enough to be worth naming.
std::string Nearest(std::string_view typed, const std::vector<std::string> &names) {
    std::string best;
    std::size_t bestDistance = SIZE_MAX;
    std::size_t begun = 0;
    std::string begins;
    for (const std::string &name : names) {
        const std::size_t distance = EditDistance(typed, name);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
        if (typed.size() >= 2 && name.starts_with(typed)) {
            ++begun;
            begins = name;
        }
    }
    const std::size_t longer = std::max(typed.size(), best.size());
    if (bestDistance > 0 && bestDistance <= 3 && bestDistance * 3 <= longer)
        return best;
    return begun == 1 ? begins : std::string();
}

// "encrypt, decrypt, verify or info".
std::string Listed(const std::vector<std::string> &names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

std::vector<std::string> SubcommandNames(const CLI::App &app) {
    std::vector<std::string> names;
    for (const CLI::App *command : app.get_subcommands([](const CLI::App *) { return true; }))
        names.push_back(command->get_name());
    return names;
}

// The first argument, which names the subcommand unless it is an option.
// Empty when it is one, or there is none.
std::string_view FirstWord(int argc, const char *const *argv) {
    if (argc < 2 || argv[1][0] == '-')
        return {};
    return argv[1];
}

// Why a line that names no subcommand of app is refused; empty when it
// names one, or when its first argument is an option.
std::string UnknownSubcommand(const CLI::App &app, int argc, const char *const *argv) {
    const std::vector<std::string> names = SubcommandNames(app);
    const std::string_view word = FirstWord(argc, argv);
    if (argc < 2)
        return "a subcommand is required: " + Listed(names);
    if (word.empty() || std::find(names.begin(), names.end(), word) != names.end())
        return {};
    const std::string nearest = Nearest(word, names);
    std::string text = "'" + std::string(word) + "' is not a subcommand";
    return text + (nearest.empty() ? ": " + Listed(names) : "; did you mean '" + nearest + "'?");
}

// The long option of command nearest to the first argument it does not
// know, said after CLI11's refusal; empty when there is none to name.
std::string NearestOption(const CLI::App &command, int argc, const char *const *argv) {
    std::vector<std::string> names;
    for (const CLI::Option *option : command.get_options())
        for (const std::string &name : option->get_lnames())
            names.push_back("--" + name);
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            break;
        if (!arg.starts_with("--"))
            continue;
        const std::string name(arg.substr(0, arg.find('=')));
        if (command.get_option_no_throw(name) != nullptr)
            continue;
        const std::string nearest = Nearest(name, names);
        return nearest.empty() ? std::string() : "; did you mean '" + nearest + "'?";
    }
    return {};
}

} // namespace

CommandLine ParseCommandLine(int argc, const char *const *argv, unsigned jobs) {
    CommandLine line;
    Options &options = line.options;
    options.jobs = jobs;
    CLI::App app{"Encrypts files into .noc containers and restores them.", "nocturo-cli"};
    // The same options everywhere: on Windows, too, "/x" is an operand.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", "nocturo-cli " NOCTURO_VERSION "\n" NOCTURO_LICENCE_NOTICE);
    app.require_subcommand(1);

    CLI::App *encrypt = app.add_subcommand("encrypt", "Encrypt each FILE into FILE.noc beside it");
    encrypt
        ->add_option("FILE", options.operands,
                     "Files to encrypt; '-': standard input, with --stored-path and -o")
        ->required()
        ->type_name("");
    AddPasswordOptions(*encrypt, options);
    encrypt
        ->add_option("-o,--output", options.output,
                     "Name of the container (one FILE only; '-': standard output, for FILE '-')")
        ->type_name("PATH");
    encrypt
        ->add_option("--stored-path", options.storedPath,
                     "Record this path in the container instead of FILE's own, e.g. "
                     "'\\My Documents\\notes.txt' for the handheld (one FILE only)")
        ->type_name("PATH");
    encrypt->add_flag("-f,--force", options.force, "Replace an existing container");
    AddAnswer(*encrypt, options, "--remove-original", "--keep-original",
              "\"Encryption complete. Remove original file ?\"");
    encrypt->add_flag("-q,--quiet", options.quiet, "Print errors only");
    AddBatchOptions(*encrypt, options, "files");

    CLI::App *decrypt =
        app.add_subcommand("decrypt", "Restore each CONTAINER to the path stored in it, or beside "
                                      "it when that path is not one of this machine's");
    decrypt->add_option("CONTAINER", options.operands, "Containers to restore")
        ->required()
        ->type_name("");
    AddPasswordOptions(*decrypt, options);
    CLI::Option *output =
        decrypt
            ->add_option("-o,--output", options.output,
                         "Restore here instead (one CONTAINER only; '-': standard output)")
            ->type_name("PATH");
    decrypt
        ->add_option("-C,--directory", options.directory,
                     "Restore every CONTAINER into DIR, under the last component of its stored "
                     "path; with -r, in the folder it lies in below its FOLDER")
        ->type_name("DIR")
        ->excludes(output);
    decrypt->add_flag("-f,--force", options.force,
                      "Replace an existing file beside the container, or under -o or -C");
    decrypt->add_flag("--replace-stored-path", options.replaceStoredPath,
                      "Replace an existing file where a container's stored path leads outside "
                      "its folder");
    AddAnswer(*decrypt, options, "--open", "--no-open", "\"Launch default viewer ?\"");
    decrypt->add_flag("-q,--quiet", options.quiet, "Print errors only");
    AddBatchOptions(*decrypt, options, "containers");
    decrypt->add_flag("--no-check", options.noCheck,
                      "Restore even when the password looks wrong for the file");
    decrypt
        ->add_option("--key-file", options.keyFile,
                     "Restore with the key in this file (16 hex digits, as recover --all-keys "
                     "prints it) instead of a password")
        ->type_name("FILE");

    CLI::App *verify = app.add_subcommand(
        "verify", "Tell whether the password looks right for each CONTAINER; writes nothing");
    verify->add_option("CONTAINER", options.operands, "Containers to look at")
        ->required()
        ->type_name("");
    AddPasswordOptions(*verify, options);
    verify->add_flag("-q,--quiet", options.quiet, "Print errors only");
    AddRecursive(*verify, options, false);

    CLI::App *info = app.add_subcommand(
        "info", "Print the stored path of each CONTAINER, where it restores here and its body "
                "size, no password needed");
    info->add_option("CONTAINER", options.operands, "Containers to look at")
        ->required()
        ->type_name("");
    AddRecursive(*info, options, false);

    CLI::App *recover = AddRecover(app, options);

    // CLI11 reads "--name=" as "--name" and takes the next argument for its
    // value: "--stored-path= --keep-original" would record "--keep-original".
    // Nothing but a slip writes it, so it is refused.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            break;
        if (arg.starts_with("--") && arg.find('=') == arg.size() - 1) {
            line.text = arg;
            line.text += " has no value after '='";
            return line;
        }
    }

    // CLI11 would say only that a subcommand is required.
    line.text = UnknownSubcommand(app, argc, argv);
    if (!line.text.empty())
        return line;

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return Answered(app, e, line);
    } catch (const CLI::CallForAllHelp &e) {
        return Answered(app, e, line);
    } catch (const CLI::CallForVersion &e) {
        return Answered(app, e, line);
    } catch (const CLI::ExtrasError &e) {
        line.text = e.what();
        for (const CLI::App *command : app.get_subcommands())
            line.text += NearestOption(*command, argc, argv);
        return line;
    } catch (const CLI::ParseError &e) {
        line.text = e.what();
        return line;
    }

    if (encrypt->parsed())
        options.command = Command::Encrypt;
    else if (decrypt->parsed())
        options.command = Command::Decrypt;
    else if (verify->parsed())
        options.command = Command::Verify;
    else if (recover->parsed())
        options.command = Command::Recover;
    else
        options.command = Command::Info;
    line.reading = CommandLine::Reading::Command;
    return line;
}

} // namespace cli
