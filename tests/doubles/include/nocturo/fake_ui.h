// SPDX-License-Identifier: MIT
// The scripted Ui for tests: it plays a script of expected calls.
//
// A test lists the calls it expects, in order, each with the answer to give.
// Every call the program makes takes the next step; a call the script does
// not expect there, a step whose details do not match, and a step left over
// at the end each fail the test (through gtest). Everything shown is also
// recorded for the test to look at afterwards.
//
// Step kinds are open: any backend can define its own (the scripted Desktop
// adds its own kinds in its own files) by deriving from Step and taking it
// with Script::Take<ItsKind>().
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nocturo/desktop.h"
#include "nocturo/services.h"

namespace plat::fake {

// UTF-16 made printable for failure messages: ASCII as is, the rest as \uXXXX.
std::string Printable(std::u16string_view text);
// The same between double quotes, as call lines and failures show a text.
std::string Quoted(std::u16string_view text);
// A text the program handed over; null reads as empty.
std::u16string Text(const char16_t *text);

class Step {
  public:
    virtual ~Step() = default;
    // What the step expects, for failure messages.
    [[nodiscard]] virtual std::string Describe() const = 0;
};

class Script {
  public:
    Script() = default;
    Script(const Script &) = delete;
    Script &operator=(const Script &) = delete;
    // Reports the steps never taken.
    ~Script();

    template <typename S> S &Add(S step) {
        auto owned = std::make_unique<S>(std::move(step));
        S &added = *owned;
        steps_.push_back(std::move(owned));
        return added;
    }

    // The next step when it is an S; otherwise the call is reported as
    // unexpected, the step stays where it is, and the result is null.
    template <typename S> S *Take(const std::string &call) {
        Step *next = position_ < steps_.size() ? steps_[position_].get() : nullptr;
        auto *typed = dynamic_cast<S *>(next);
        Note(call);
        if (typed == nullptr) {
            Fail("unexpected call: " + call + "\n  expected: " +
                 (next != nullptr ? next->Describe() : std::string("nothing more")));
            return nullptr;
        }
        ++position_;
        return typed;
    }

    // Reports a failure of the test and keeps it for Failures().
    void Fail(const std::string &what);
    // Adds a line to the log without taking a step.
    void Note(const std::string &what) { log_.push_back(what); }

    [[nodiscard]] bool Finished() const { return position_ == steps_.size(); }
    // Reports every step not yet taken; the destructor calls it too, once.
    void Verify();

    [[nodiscard]] const std::vector<std::string> &Log() const { return log_; }
    [[nodiscard]] const std::vector<std::string> &Failures() const { return failures_; }

  private:
    std::vector<std::unique_ptr<Step>> steps_;
    std::size_t position_ = 0;
    bool verified_ = false;
    std::vector<std::string> log_;
    std::vector<std::string> failures_;
};

// ---------------------------------------------------------------- steps --

// A message box with this text, title and style; answer is what it returns.
struct Box : Step {
    std::u16string text;
    std::u16string title;
    std::uint32_t style = 0;
    int answer = kAnswerOk;

    Box(std::u16string text_, std::u16string title_, std::uint32_t style_, int answer_ = kAnswerOk)
        : text(std::move(text_)), title(std::move(title_)), style(style_), answer(answer_) {}
    [[nodiscard]] std::string Describe() const override;
};

// The save-as picker proposing `proposed`; answers `chosen`, or cancels
// when it is empty.
struct SavePicker : Step {
    std::u16string proposed;
    std::optional<std::u16string> chosen;

    SavePicker(std::u16string proposed_, std::optional<std::u16string> chosen_)
        : proposed(std::move(proposed_)), chosen(std::move(chosen_)) {}
    [[nodiscard]] std::string Describe() const override;
};

// The open-file picker; filter, when given, is the expected filter list
// with its inner terminators (e.g. u"All Documents (*.*)\0*.*\0"s).
struct OpenPicker : Step {
    std::optional<std::u16string> chosen;
    std::optional<std::u16string> filter;

    explicit OpenPicker(std::optional<std::u16string> chosen_,
                        std::optional<std::u16string> filter_ = std::nullopt)
        : chosen(std::move(chosen_)), filter(std::move(filter_)) {}
    [[nodiscard]] std::string Describe() const override;
};

// Opening `file` with its default handler; succeeds or not.
struct Launch : Step {
    std::u16string file;
    bool succeeds = true;

    Launch(std::u16string file_, bool succeeds_) : file(std::move(file_)), succeeds(succeeds_) {}
    [[nodiscard]] std::string Describe() const override;
};

// ---------------------------------------------------------------- the ui --

class ScriptedUi final : public Ui {
  public:
    explicit ScriptedUi(Script &script) : script_(script) {}

    struct ShownBox {
        Window owner;
        std::u16string text;
        std::u16string title;
        std::uint32_t style;
    };
    struct Picker {
        bool save; // else open
        Window owner;
        std::u16string proposed;
        std::u16string filter; // with its inner terminators
        std::size_t capacity;
        std::uint32_t flags;
        std::u16string title; // empty: the system's own
    };
    struct Opened {
        Window owner;
        std::u16string file;
        int show;
        Instance instance;
    };
    struct ProgressCall {
        Window owner;
        std::uint64_t done;
        std::uint64_t total;
    };

    // What the program showed and asked, in order.
    std::vector<ShownBox> boxes;
    std::vector<Picker> pickers;
    std::vector<Opened> launches;
    std::vector<ProgressCall> progress;

    // CancelRequested() answers true once Progress has been called this
    // many times (0: from the start); never by default.
    std::optional<std::size_t> cancelAfterProgress;

    int ShowBox(Window owner, const char16_t *text, const char16_t *title,
                std::uint32_t style) override;
    bool PickFileToSave(PickerRequest &request) override;
    bool PickFileToOpen(PickerRequest &request) override;
    bool OpenWithDefaultHandler(const ShellOpenRequest &request) override;
    void Progress(Window owner, std::uint64_t done, std::uint64_t total) override;
    bool CancelRequested() override;

  private:
    bool Answer(PickerRequest &request, const std::optional<std::u16string> &chosen);

    Script &script_;
};

} // namespace plat::fake
