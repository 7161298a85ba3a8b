// SPDX-License-Identifier: MIT
#include <cstdio>
#include <gtest/gtest.h>

#include "nocturo/fake_ui.h"

namespace plat::fake {

// Stands in for the user: a message box, picker or launch call is first recorded with copies of
// its arguments, then asks the script for a step of its own kind. If there is none, the call
// answers as if cancelled or failed; if the step expected other arguments, the test fails but the
// step's answer is still given. Steps left over are reported when the script is verified, at the
// latest by its destructor. Progress reports bypass the script and feed the cancel condition
// instead. UTF-16 text is turned into printable ASCII for the failure messages.
std::string Printable(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            // A backslash, the u, four hex digits and the terminator take 7 bytes, and a char16_t
            // never needs more than four digits.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        }
    }
    return out;
}

// Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) about
// "literal" + std::string&&.
std::string Quoted(std::u16string_view text) {
    std::string out(1, '"');
    out += Printable(text);
    out += '"';
    return out;
}

std::u16string Text(const char16_t *text) {
    // Null becomes the empty string, so a null argument matches a step that expects empty text.
    return text != nullptr ? text : u"";
}

namespace {

std::string Hex(std::uint32_t value) {
    // The longest result, 0xFFFFFFFF, takes 11 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// A filter list runs to its empty pair; keep its inner terminators.
std::u16string FilterList(const char16_t *filter) {
    std::u16string list;
    if (filter == nullptr)
        return list;
    while (*filter != 0) {
        // The constructor stops at the first terminator, so part is one entry and size() + 1 moves
        // to the next. The entries "A" and "*.a" give 6 characters, both inner terminators
        // included; the empty entry that ends the list is not copied.
        const std::u16string part(filter);
        list += part;
        list.push_back(0);
        filter += part.size() + 1;
    }
    return list;
}

} // namespace

// ---------------------------------------------------------------- script --

Script::~Script() {
    Verify();
}

void Script::Fail(const std::string &what) {
    failures_.push_back(what);
    // ADD_FAILURE is not fatal: the caller goes on and still returns an answer to the code under
    // test.
    ADD_FAILURE() << what;
}

void Script::Verify() {
    if (verified_)
        return;
    // Set before the loop, so a test may verify early and the destructor will not report the same
    // steps again.
    verified_ = true;
    for (std::size_t i = position_; i < steps_.size(); ++i)
        Fail("step never reached: " + steps_[i]->Describe());
}

std::string Box::Describe() const {
    return "message box " + Quoted(text) + " titled " + Quoted(title) + " style " + Hex(style);
}

std::string SavePicker::Describe() const {
    return "save-as picker proposing " + Quoted(proposed);
}

std::string OpenPicker::Describe() const {
    return "open-file picker" + (filter ? " with filter " + Quoted(*filter) : std::string());
}

std::string Launch::Describe() const {
    return "default handler for " + Quoted(file);
}

// ---------------------------------------------------------------- ui --

int ScriptedUi::ShowBox(Window owner, const char16_t *text, const char16_t *title,
                        std::uint32_t style) {
    const ShownBox shown{owner, Text(text), Text(title), style};
    // Recorded before the script is asked, so an unscripted box shows up in boxes too.
    boxes.push_back(shown);
    const std::string call = "message box " + Quoted(shown.text) + " titled " +
                             Quoted(shown.title) + " style " + Hex(style);
    Box *step = script_.Take<Box>(call);
    if (step == nullptr)
        return kAnswerCancel;
    if (step->text != shown.text || step->title != shown.title || step->style != style)
        script_.Fail("mismatched call: " + call + "\n  expected: " + step->Describe());
    return step->answer;
}

bool ScriptedUi::Answer(PickerRequest &request, const std::optional<std::u16string> &chosen) {
    // No chosen file means the user cancelled; the caller's buffer is left as it was.
    if (!chosen)
        return false;
    // The capacity counts the terminator: a name of 259 characters needs a capacity of 260.
    if (request.file == nullptr || chosen->size() + 1 > request.capacity) {
        script_.Fail("picker answer " + Quoted(*chosen) + " does not fit the caller's buffer");
        return false;
    }
    std::copy(chosen->begin(), chosen->end(), request.file);
    request.file[chosen->size()] = 0;
    return true;
}

bool ScriptedUi::PickFileToSave(PickerRequest &request) {
    const std::u16string proposed = Text(request.file);
    pickers.push_back({true, request.owner, proposed, FilterList(request.filter), request.capacity,
                       request.flags, Text(request.title)});
    SavePicker *step = script_.Take<SavePicker>("save-as picker proposing " + Quoted(proposed));
    if (step == nullptr)
        return false;
    if (step->proposed != proposed)
        script_.Fail("save-as picker proposed " + Quoted(proposed) +
                     "\n  expected: " + step->Describe());
    return Answer(request, step->chosen);
}

bool ScriptedUi::PickFileToOpen(PickerRequest &request) {
    const std::u16string filter = FilterList(request.filter);
    pickers.push_back({false, request.owner, Text(request.file), filter, request.capacity,
                       request.flags, Text(request.title)});
    OpenPicker *step = script_.Take<OpenPicker>("open-file picker with filter " + Quoted(filter));
    if (step == nullptr)
        return false;
    if (step->filter && *step->filter != filter)
        script_.Fail("open-file picker with filter " + Quoted(filter) +
                     "\n  expected: " + step->Describe());
    return Answer(request, step->chosen);
}

bool ScriptedUi::OpenWithDefaultHandler(const ShellOpenRequest &request) {
    const std::u16string file = Text(request.file);
    launches.push_back({request.owner, file, request.show, request.instance});
    Launch *step = script_.Take<Launch>("default handler for " + Quoted(file));
    if (step == nullptr)
        return false;
    if (step->file != file)
        script_.Fail("default handler for " + Quoted(file) + "\n  expected: " + step->Describe());
    return step->succeeds;
}

void ScriptedUi::Progress(Window owner, std::uint64_t done, std::uint64_t total) {
    // Progress is reported as the job sees fit; it is recorded, not scripted.
    progress.push_back({owner, done, total});
}

bool ScriptedUi::CancelRequested() {
    // With a value of 2 this turns true once two reports are recorded and stays so while they are
    // kept; 0 is true before the first report, and no value never cancels.
    return cancelAfterProgress.has_value() && progress.size() >= *cancelAfterProgress;
}

} // namespace plat::fake
