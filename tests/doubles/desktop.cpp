// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

#include "nocturo/fake_desktop.h"
#include "nocturo/resources.h"

namespace plat::fake {
namespace {

std::string Number(std::uintptr_t value) {
    return std::to_string(value);
}

std::string Handle(Window window) {
    return "#" + Number(static_cast<std::uintptr_t>(window));
}

std::string Presses(const std::vector<int> &presses) {
    std::string list;
    for (const int id : presses)
        list += (list.empty() ? "" : ", ") + std::to_string(id);
    return "[" + list + "]";
}

} // namespace

std::string Dialog::Describe() const {
    if (fails)
        return "a dialog that cannot be shown";
    return "dialog with caption " + Quoted(caption) + ", typing " + Quoted(typed) + ", pressing " +
           Presses(presses);
}

ScriptedDesktop::ScriptedDesktop(Script &script) : script_(script) {}

ScriptedDesktop::~ScriptedDesktop() {
    if (nextIdle_ < idle_.size())
        ADD_FAILURE() << (idle_.size() - nextIdle_) << " idle action(s) never ran";
}

void ScriptedDesktop::Call(std::string line) {
    script_.Note(line);
    calls.push_back(std::move(line));
}

Window ScriptedDesktop::AddDrawn(WindowEntry entry, std::u16string text) {
    const Window window = AddEntry(std::move(entry));
    drawn_[static_cast<std::uintptr_t>(window)].text = std::move(text);
    return window;
}

ScriptedDesktop::Drawn *ScriptedDesktop::DrawnOf(Window window) {
    const auto found = drawn_.find(static_cast<std::uintptr_t>(window));
    return found != drawn_.end() ? &found->second : nullptr;
}

void ScriptedDesktop::Forget(Window window) {
    drawn_.erase(static_cast<std::uintptr_t>(window));
}

ScriptedDesktop::CommandBar *ScriptedDesktop::Bar(Window bar) {
    const auto found = barIndex_.find(static_cast<std::uintptr_t>(bar));
    if (found == barIndex_.end()) {
        ADD_FAILURE() << "not a command bar: " << Handle(bar);
        return nullptr;
    }
    return &bars[found->second];
}

Window ScriptedDesktop::AddForeignWindow(std::u16string className, std::u16string title) {
    WindowEntry entry;
    entry.kind = WindowKind::Foreign;
    entry.className = std::move(className);
    return AddDrawn(std::move(entry), std::move(title));
}

void ScriptedDesktop::WhenIdle(std::function<void()> action) {
    idle_.push_back(std::move(action));
}

std::u16string ScriptedDesktop::TextOf(Window window) const {
    const auto found = drawn_.find(static_cast<std::uintptr_t>(window));
    return found != drawn_.end() ? found->second.text : std::u16string();
}

Window ScriptedDesktop::MainWindow() const {
    return FirstTopLevel();
}

std::size_t ScriptedDesktop::Find(const std::string &prefix, std::size_t from) const {
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i].rfind(prefix, 0) == 0)
            return i;
    return calls.size();
}

// ---------------------------------------------------------------- resources --

std::size_t ScriptedDesktop::LoadText(Instance instance, unsigned id, char16_t *buffer,
                                      std::size_t capacity) {
    Call("LoadText " + std::to_string(id) + " " + std::to_string(capacity));
    if (buffer == nullptr || capacity == 0)
        return 0;
    const StringResource *found = FindString(instance, id);
    if (found == nullptr) {
        buffer[0] = 0;
        return 0;
    }
    const std::u16string text = found->text;
    const std::size_t length = std::min(text.size(), capacity - 1);
    std::copy_n(text.begin(), length, buffer);
    buffer[length] = 0;
    return length;
}

Icon ScriptedDesktop::ResourceIcon(Instance instance, unsigned id, int size) {
    Call("ResourceIcon " + std::to_string(id) + " " + std::to_string(size));
    if (FindIcon(instance, id) == nullptr)
        return Icon::None;
    // A handle that tells which icon and size it stands for.
    return static_cast<Icon>(id * 1000u + static_cast<unsigned>(size));
}

Brush ScriptedDesktop::StockBrush(int which) {
    Call("StockBrush " + std::to_string(which));
    return static_cast<Brush>(0x500u + static_cast<unsigned>(which));
}

// ---------------------------------------------------------------- windows --

bool ScriptedDesktop::AddClass(const WindowClass &windowClass) {
    const std::u16string name = Text(windowClass.className);
    Call("AddClass " + Quoted(name));
    registered.push_back({windowClass, name});
    registered.back().settings.className = nullptr; // the caller's buffer is not ours
    return WindowTable::AddClass(windowClass);
}

void ScriptedDesktop::InitCommonControls() {
    Call("InitCommonControls");
}

Window ScriptedDesktop::MakeWindow(const CreateRequest &request) {
    const std::u16string className = Text(request.className);
    const std::u16string title = Text(request.title);
    Call("MakeWindow " + Quoted(className) + " " + Quoted(title) + " " +
         std::to_string(request.width) + "x" + std::to_string(request.height));
    const Window window = WindowTable::MakeWindow(request);
    if (window != Window::None)
        drawn_[static_cast<std::uintptr_t>(window)].text = title;
    created.push_back({request, className, title, window});
    return window;
}

Window ScriptedDesktop::FindByClass(const char16_t *className) {
    Call("FindByClass " + Quoted(Text(className)));
    return WindowTable::FindByClass(className);
}

bool ScriptedDesktop::ShowWindow(Window window, int show) {
    Call("ShowWindow " + Handle(window) + " " + std::to_string(show));
    return Entry(window) != nullptr;
}

bool ScriptedDesktop::UpdateWindow(Window window) {
    Call("UpdateWindow " + Handle(window));
    return Entry(window) != nullptr;
}

bool ScriptedDesktop::BringToForeground(Window window) {
    Call("BringToForeground " + Handle(window));
    return Entry(window) != nullptr;
}

std::intptr_t ScriptedDesktop::DefaultProcedure(Window window, std::uint32_t message,
                                                std::uintptr_t, std::intptr_t) {
    Call("DefaultProcedure " + Handle(window) + " " + std::to_string(message));
    return defaultResult;
}

// ---------------------------------------------------------------- messages --

std::intptr_t ScriptedDesktop::Send(Window window, std::uint32_t message, std::uintptr_t wparam,
                                    std::intptr_t lparam, const char16_t *text) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " %u 0x%llX %lld", message,
                  static_cast<unsigned long long>(wparam), static_cast<long long>(lparam));
    Call("Send " + Handle(window) + numbers + (text != nullptr ? " " + Quoted(text) : ""));
    const WindowEntry *target = Entry(window);
    const bool foreign = target != nullptr && target->kind == WindowKind::Foreign;
    const std::intptr_t result = WindowTable::Send(window, message, wparam, lparam, text);
    if (!foreign)
        sent.push_back({window, message, wparam, lparam, text != nullptr, Text(text), result});
    return result;
}

std::intptr_t ScriptedDesktop::SendElsewhere(Window window, std::uint32_t message,
                                             std::uintptr_t wparam, std::intptr_t lparam,
                                             const char16_t *text) {
    foreignSends.push_back({window, message, wparam, lparam, text != nullptr, Text(text), 0});
    return 0;
}

bool ScriptedDesktop::Post(Window window, std::uint32_t message, std::uintptr_t wparam,
                           std::intptr_t lparam) {
    Call("Post " + Handle(window) + " " + std::to_string(message));
    return WindowTable::Post(window, message, wparam, lparam);
}

void ScriptedDesktop::PostQuit(int exitCode) {
    Call("PostQuit " + std::to_string(exitCode));
    WindowTable::PostQuit(exitCode);
}

int ScriptedDesktop::NextMessage(Message *message) {
    const int got = nextMessageFails ? -1 : WindowTable::NextMessage(message);
    if (got > 0)
        Call("NextMessage " + std::to_string(message->message));
    else if (got == 0)
        Call("NextMessage quit");
    else
        Call("NextMessage failed");
    return got;
}

bool ScriptedDesktop::WaitForInput() {
    if (nextIdle_ < idle_.size()) {
        idle_[nextIdle_++]();
        return !nextMessageFails;
    }
    ADD_FAILURE() << "the message loop waits for input no test gives";
    return false;
}

void ScriptedDesktop::TranslateMessage(const Message *message) {
    Call("TranslateMessage");
    WindowTable::TranslateMessage(message);
}

std::intptr_t ScriptedDesktop::DeliverMessage(const Message *message) {
    Call("DeliverMessage " + std::to_string(message->message));
    return WindowTable::DeliverMessage(message);
}

// ---------------------------------------------------------------- dialogs --

std::intptr_t ScriptedDesktop::RunDialog(Instance instance, unsigned templateId, Window owner,
                                         DialogProc procedure, std::intptr_t parameter) {
    calls.push_back("RunDialog " + std::to_string(templateId));
    Dialog *step = script_.Take<Dialog>("dialog " + std::to_string(templateId));
    if (step == nullptr)
        return -1;
    if (step->fails)
        return -1;
    const DialogTemplate *found = FindDialog(instance, templateId);
    if (found == nullptr) {
        script_.Fail("no dialog template " + std::to_string(templateId));
        return -1;
    }

    WindowEntry entry;
    entry.kind = WindowKind::Dialog;
    entry.procedure = procedure;
    entry.parent = owner;
    const Window dialog = AddDrawn(std::move(entry), Text(found->caption));
    Window edit = Window::None;
    Window group = Window::None;
    Window list = Window::None;
    for (std::size_t i = 0; i < found->itemCount; ++i) {
        const DialogItemTemplate &item = found->items[i];
        WindowEntry control;
        control.kind = WindowKind::Control;
        control.parent = dialog;
        control.id = item.id;
        const Window handle = AddDrawn(std::move(control), Text(item.text));
        if (item.kind == ItemKind::Edit && edit == Window::None)
            edit = handle;
        if (item.kind == ItemKind::GroupBox && group == Window::None)
            group = handle;
        if (item.kind == ItemKind::DropList && list == Window::None) {
            list = handle;
            DrawnOf(handle)->list = true;
        }
    }

    DialogRun run{templateId, owner, parameter, Text(found->caption), u"", u"", 0, false, {}, -1};
    focus_ = Window::None;
    run.initResult = Send(dialog, kMsgInitDialog, 0, parameter, nullptr);
    run.groupCaption = TextOf(group);
    run.title = TextOf(dialog);
    run.editHadFocus = edit != Window::None && focus_ == edit;
    if (run.groupCaption != step->caption)
        script_.Fail("dialog started with caption " + Quoted(run.groupCaption) +
                     "\n  expected: " + step->Describe());

    if (Drawn *typedInto = DrawnOf(edit))
        typedInto->text = step->typed;
    if (Drawn *choosing = DrawnOf(list)) {
        run.choices = choosing->choices;
        run.chosenAtStart = choosing->chosen;
        if (!step->typed.empty()) {
            choosing->chosen = -1;
            for (std::size_t i = 0; i < choosing->choices.size() && choosing->chosen < 0; ++i) {
                if (choosing->choices[i].starts_with(step->typed))
                    choosing->chosen = static_cast<int>(i);
            }
            if (choosing->chosen < 0)
                script_.Fail("no choice starts with " + Quoted(step->typed) +
                             "\n  expected: " + step->Describe());
        }
    }
    for (std::size_t i = 0; i < step->presses.size(); ++i) {
        const int id = step->presses[i];
        if (DrawnOf(dialog)->ended) {
            script_.Fail("dialog ended before control " + std::to_string(id) +
                         " was pressed\n  expected: " + step->Describe());
            break;
        }
        const Window control = DialogItem(dialog, id);
        run.pressResults.push_back(Send(dialog, kMsgCommand, static_cast<std::uintptr_t>(id),
                                        static_cast<std::intptr_t>(control), nullptr));
    }
    const Drawn &ended = *DrawnOf(dialog);
    if (!ended.ended) {
        script_.Fail("dialog still open at the end of its step: " + step->Describe());
        run.result = -1;
    } else {
        run.result = ended.result;
    }
    // Its controls go with it: a handle kept from this run must not work.
    RemoveEntry(dialog);
    dialogs.push_back(run);
    return run.result;
}

bool ScriptedDesktop::SetText(Window window, const char16_t *text) {
    Drawn *record = DrawnOf(window);
    if (record == nullptr)
        return false;
    record->text = Text(text);
    return true;
}

std::size_t ScriptedDesktop::GetText(Window window, char16_t *buffer, std::size_t capacity) {
    const Drawn *record = DrawnOf(window);
    if (buffer == nullptr || capacity == 0)
        return 0;
    if (record == nullptr) {
        buffer[0] = 0;
        return 0;
    }
    const std::size_t length = std::min(record->text.size(), capacity - 1);
    std::copy_n(record->text.begin(), length, buffer);
    buffer[length] = 0;
    return length;
}

Window ScriptedDesktop::SetFocus(Window window) {
    const Window previous = focus_;
    focus_ = window;
    return previous;
}

bool ScriptedDesktop::AddChoice(Window list, const char16_t *text) {
    Drawn *record = DrawnOf(list);
    if (record == nullptr || !record->list)
        return false;
    record->choices.push_back(Text(text));
    return true;
}

bool ScriptedDesktop::Choose(Window list, int index) {
    Drawn *record = DrawnOf(list);
    if (record == nullptr || !record->list || index < -1 ||
        index >= static_cast<int>(record->choices.size()))
        return false;
    record->chosen = index;
    return true;
}

int ScriptedDesktop::Chosen(Window list) {
    const Drawn *record = DrawnOf(list);
    return record == nullptr || !record->list ? -1 : record->chosen;
}

bool ScriptedDesktop::EndDialog(Window dialog, std::intptr_t result) {
    const WindowEntry *entry = Entry(dialog);
    Drawn *record = DrawnOf(dialog);
    if (entry == nullptr || entry->kind != WindowKind::Dialog || record == nullptr)
        return false;
    record->ended = true;
    record->result = result;
    return true;
}

// ---------------------------------------------------------------- command bar --

Window ScriptedDesktop::CreateCommandBar(Instance, Window parent, int id) {
    Call("CreateCommandBar " + Handle(parent) + " " + std::to_string(id));
    WindowEntry entry;
    entry.kind = WindowKind::Bar;
    entry.parent = parent;
    entry.id = id;
    const Window bar = AddDrawn(std::move(entry), u"");
    barIndex_[static_cast<std::uintptr_t>(bar)] = bars.size();
    CommandBar made{};
    made.window = bar;
    made.parent = parent;
    made.id = id;
    bars.push_back(made);
    return bar;
}

int ScriptedDesktop::AddBarBitmap(Window bar, Instance instance, unsigned bitmapId, int images,
                                  int width, int height) {
    Call("AddBarBitmap " + std::to_string(bitmapId) + " " + std::to_string(images) + " " +
         std::to_string(width) + " " + std::to_string(height));
    CommandBar *record = Bar(bar);
    if (record == nullptr)
        return -1;
    if (FindBitmap(instance, bitmapId) == nullptr) {
        ADD_FAILURE() << "no bitmap " << bitmapId << " in the module";
        return -1;
    }
    const int first = record->images;
    record->bitmap = bitmapId;
    record->images += images;
    record->imageWidth = width;
    record->imageHeight = height;
    return first;
}

bool ScriptedDesktop::AddBarButtons(Window bar, unsigned count, const BarButton *buttons) {
    Call("AddBarButtons " + std::to_string(count));
    CommandBar *record = Bar(bar);
    if (record == nullptr)
        return false;
    record->buttons.insert(record->buttons.end(), buttons, buttons + count);
    return true;
}

bool ScriptedDesktop::AddBarToolTips(Window bar, unsigned count, const char16_t *const *tips) {
    Call("AddBarToolTips " + std::to_string(count));
    CommandBar *record = Bar(bar);
    if (record == nullptr)
        return false;
    for (unsigned i = 0; i < count; ++i)
        record->tips.push_back(Text(tips[i]));
    return true;
}

bool ScriptedDesktop::AddBarNames(Window bar, unsigned count, const char16_t *const *names) {
    Call("AddBarNames " + std::to_string(count));
    CommandBar *record = Bar(bar);
    if (record == nullptr)
        return false;
    for (unsigned i = 0; i < count; ++i)
        record->names.push_back(Text(names[i]));
    return true;
}

bool ScriptedDesktop::AddBarAdornments(Window bar, std::uint32_t flags, std::uint32_t reserved) {
    Call("AddBarAdornments " + std::to_string(flags) + " " + std::to_string(reserved));
    CommandBar *record = Bar(bar);
    if (record == nullptr)
        return false;
    record->adornments = flags;
    record->adornmentsReserved = reserved;
    return true;
}

bool ScriptedDesktop::AddBarShortcuts(Window bar, unsigned count, const char16_t *const *keys) {
    Call("AddBarShortcuts " + std::to_string(count));
    CommandBar *record = Bar(bar);
    if (record == nullptr)
        return false;
    for (unsigned i = 0; i < count; ++i)
        record->shortcuts.push_back(Text(keys[i]));
    return true;
}

// Not a call in the log: lines change with every job and would drown the
// order of what matters.
bool ScriptedDesktop::SetClientText(Window window, const char16_t *text) {
    clientLines[window].push_back(Text(text));
    return true;
}

// ---------------------------------------------------------------- input panel --

bool ScriptedDesktop::SipQuery(std::uint32_t query, SipInfo *info) {
    Call("SipQuery " + std::to_string(query));
    sipQuerySizes.push_back(info != nullptr ? info->size : 0);
    if (!sipAnswers || info == nullptr || query != kSipQueryInfo)
        return false;
    info->flags = sipFlags;
    info->visibleDesktop = sipVisibleDesktop;
    return true;
}

bool ScriptedDesktop::SipShow(std::uint32_t flags) {
    Call("SipShow " + std::to_string(flags));
    sipShows.push_back(flags);
    return true;
}

// ---------------------------------------------------------------- processes --

bool ScriptedDesktop::StartProgram(const char16_t *program, const char16_t *commandLine_) {
    Call("StartProgram " + Quoted(Text(program)) + " " + Quoted(Text(commandLine_)));
    programsStarted.emplace_back(Text(program), Text(commandLine_));
    return startProgramSucceeds;
}

const char16_t *ScriptedDesktop::CommandLine() {
    Call("CommandLine");
    return commandLine.c_str();
}

int ScriptedDesktop::StartupShowState() {
    return startupShow;
}

} // namespace plat::fake
