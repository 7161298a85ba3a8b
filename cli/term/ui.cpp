// SPDX-License-Identifier: MIT
#include <string>

#include "nocturo/files.h"
#include "nocturo/services.h"
#include "nocturo/term.h"

namespace plat::term {
namespace {

// Often enough to follow the speed, rarely enough not to flicker.
constexpr auto kRedraw = std::chrono::milliseconds(250);

bool IsYes(const char *answer) {
    const std::string_view text(answer);
    return text == "y" || text == "Y" || text == "yes" || text == "Yes" || text == "YES";
}

std::u16string_view View(const char16_t *text) {
    return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

} // namespace

bool TypedPath(std::string_view typed, std::u16string *out) {
    std::u16string wide;
    return FromUtf8(typed, &wide) && FilesInForce().AbsolutePath(wide.c_str(), out);
}

DirectConsole::DirectConsole(Terminal *terminal, int errorFd)
    : terminal_(terminal), errorFd_(errorFd), toTerminal_(IsTerminal(errorFd)) {}

void DirectConsole::Write(std::string_view text) {
    (void)plat::WriteAll(errorFd_, text.data(), text.size());
}

long DirectConsole::ReadLine(std::string_view prompt, char *buffer, std::size_t capacity) {
    if (terminal_ == nullptr || !terminal_->Available())
        return -1;
    return terminal_->ReadLine(prompt, buffer, capacity, false);
}

TerminalUi::TerminalUi(const Answers &answers, Terminal *terminal, int errorFd)
    : answers_(answers), own_(std::in_place, terminal, errorFd), console_(*own_) {}

TerminalUi::TerminalUi(const Answers &answers, Console &console)
    : answers_(answers), console_(console) {}

void TerminalUi::Begin(std::string_view subject, std::size_t number, std::size_t count) {
    subject_ = PrintableBytes(subject);
    number_ = number;
    count_ = count;
    barTotal_ = 0;
    barShown_ = -1;
    started_ = std::chrono::steady_clock::now();
}

void TerminalUi::Print(std::string_view text) {
    if (!notice_.empty()) {
        const std::u16string notice = std::move(notice_);
        notice_.clear();
        Print(Printable(notice)); // no picker came to name its file
    }
    console_.Write(subject_ + ": " + std::string(text) + "\n");
}

void TerminalUi::SayNotice(std::u16string_view name, bool storedPlace, bool canAsk) {
    if (notice_.empty())
        return;
    const std::u16string notice = std::move(notice_);
    notice_.clear();
    // The existing file goes where a reason would, after the condition.
    std::string line = Explained(notice, name);
    if (storedPlace)
        line += " It is where the container's stored path leads, outside its folder.";
    if (!canAsk)
        line += storedPlace ? " --replace-stored-path replaces it." : " -f (--force) replaces it.";
    Print(line);
}

bool TerminalUi::Ask(std::string_view question) {
    char line[16];
    const std::string prompt = subject_ + ": " + std::string(question) + " [y/N] ";
    return console_.ReadLine(prompt, line, sizeof line - 1) > 0 && IsYes(line);
}

int TerminalUi::ShowBox(Window, const char16_t *text, const char16_t *, std::uint32_t style) {
    const std::string line = Printable(View(text));
    if ((style & kBoxYesNo) == 0) {
        Print(line);
        return kAnswerOk;
    }
    // A signal that came too late to stop the stream still stops what
    // would follow it: nothing is removed or opened after Ctrl-C.
    if (InterruptSignal() != 0)
        return kAnswerNo;
    switch (answers_.closing) {
    case Answer::Yes:
        return kAnswerYes;
    case Answer::No:
        return kAnswerNo;
    case Answer::Ask:
        break;
    }
    return Ask(line) ? kAnswerYes : kAnswerNo;
}

int TerminalUi::ShowError(Window, const char16_t *text, const char16_t *reason, const char16_t *,
                          std::uint32_t) {
    Print(Explained(View(text), View(reason)));
    return kAnswerOk;
}

int TerminalUi::Notice(Window, const char16_t *text, const char16_t *, std::uint32_t) {
    // Only the picker knows which file it announces, and whether consent
    // was given in advance for that place.
    notice_ = View(text);
    return kAnswerOk;
}

bool TerminalUi::PickFileToSave(PickerRequest &request) {
    if (request.file == nullptr || request.capacity == 0) {
        notice_.clear();
        return false;
    }
    const std::string proposed = Printable(View(request.file));
    switch (request.storedPlace ? answers_.replaceStored : answers_.replace) {
    case Answer::Yes:
        // Consent given in advance: there is nothing to prepare the user for.
        notice_.clear();
        return request.file[0] != 0; // the proposed name, confirmed
    case Answer::No:
        notice_.clear();
        return false;
    case Answer::Ask:
        break;
    }
    const bool canAsk = console_.CanAsk();
    SayNotice(View(request.file), request.storedPlace, canAsk);
    if (!canAsk)
        return false;
    const std::string prompt =
        subject_ + ": Save as [" + proposed + "] (Enter: replace it, Ctrl-D: cancel): ";
    std::string line(4096, '\0');
    const long length = console_.ReadLine(prompt, line.data(), line.size() - 1);
    if (length < 0)
        return false;
    line.resize(static_cast<std::size_t>(length));
    if (line.empty())
        return true;
    std::u16string chosen;
    if (!TypedPath(line, &chosen) || chosen.size() + 1 > request.capacity) {
        Print("Save as: " + line + ": unusable name");
        return false;
    }
    for (std::size_t i = 0; i <= chosen.size(); ++i)
        request.file[i] = chosen.c_str()[i];
    return true;
}

bool TerminalUi::PickFileToOpen(PickerRequest &) {
    // The job never picks an input; the command line names every one.
    return false;
}

bool TerminalUi::OpenWithDefaultHandler(const ShellOpenRequest &request) {
    return request.file != nullptr && OpenWithViewer(request.file);
}

void TerminalUi::ProgressFile(Window, const char16_t *) {
    started_ = std::chrono::steady_clock::now();
}

void TerminalUi::Progress(Window, std::uint64_t done, std::uint64_t total) {
    if (answers_.quiet)
        return;
    const bool ending = done >= total;
    if (!ending) {
        // In a batch, only the file whose lines are on screen now draws one.
        const bool small =
            total == kUnknownTotal ? done <= kProgressThreshold : total <= kProgressThreshold;
        if (small || !console_.ShowsProgress())
            return;
        barTotal_ = total;
    } else if (barShown_ < 0) {
        return;
    }
    const bool known = barTotal_ != kUnknownTotal;
    const std::uint64_t shownDone = known && done > barTotal_ ? barTotal_ : done;
    const int percent = known ? static_cast<int>(shownDone * 100 / barTotal_) : 0;
    const auto now = std::chrono::steady_clock::now();
    if (ending || percent != barShown_ || now - drawn_ >= kRedraw) {
        const ProgressView view{subject_,  shownDone,
                                barTotal_, std::chrono::duration<double>(now - started_).count(),
                                number_,   count_};
        std::string line = ProgressLine(view, console_.Columns());
        const std::size_t columns = TextColumns(line);
        // What is left of a wider line before it goes.
        if (columns < drawnColumns_)
            line.append(drawnColumns_ - columns, ' ');
        console_.Write("\r" + line + (ending ? "\n" : ""));
        barShown_ = percent;
        drawn_ = now;
        drawnColumns_ = columns;
    }
    if (ending) {
        barShown_ = -1;
        barTotal_ = 0;
        drawnColumns_ = 0;
    }
}

bool TerminalUi::CancelRequested() {
    return InterruptSignal() != 0;
}

} // namespace plat::term
