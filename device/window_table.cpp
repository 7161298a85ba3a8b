// SPDX-License-Identifier: MIT
#include "nocturo/window_table.h"

#include <vector>

namespace plat {
namespace {

std::uintptr_t Raw(Window window) {
    return static_cast<std::uintptr_t>(window);
}

} // namespace

// ---------------------------------------------------------------- entries --

Window WindowTable::AddEntry(WindowEntry entry) {
    const std::uintptr_t handle = nextHandle_++;
    windows_.emplace(handle, std::move(entry));
    return static_cast<Window>(handle);
}

void WindowTable::RemoveEntry(Window window) {
    if (windows_.count(Raw(window)) == 0)
        return;
    std::vector<Window> children;
    for (const auto &[handle, entry] : windows_)
        if (entry.parent == window)
            children.push_back(static_cast<Window>(handle));
    for (const Window child : children)
        RemoveEntry(child);
    Forget(window);
    windows_.erase(Raw(window));
}

WindowEntry *WindowTable::FindEntry(Window window) {
    const auto found = windows_.find(Raw(window));
    return found != windows_.end() ? &found->second : nullptr;
}

const WindowEntry *WindowTable::Entry(Window window) const {
    const auto found = windows_.find(Raw(window));
    return found != windows_.end() ? &found->second : nullptr;
}

Window WindowTable::FirstTopLevel() const {
    for (const auto &[handle, entry] : windows_)
        if (entry.kind == WindowKind::TopLevel)
            return static_cast<Window>(handle);
    return Window::None;
}

Window WindowTable::LocalTopLevel(const std::u16string &className) const {
    for (const auto &[handle, entry] : windows_)
        if (entry.kind == WindowKind::TopLevel && entry.className == className)
            return static_cast<Window>(handle);
    return Window::None;
}

const WindowClass *WindowTable::FindClass(const std::u16string &name) const {
    const auto found = classes_.find(name);
    return found != classes_.end() ? &found->second : nullptr;
}

// ---------------------------------------------------------------- windows --

bool WindowTable::AddClass(const WindowClass &windowClass) {
    if (windowClass.procedure == nullptr || windowClass.className == nullptr ||
        windowClass.className[0] == 0)
        return false;
    const auto [slot, added] = classes_.emplace(windowClass.className, windowClass);
    if (added)
        slot->second.className = nullptr; // the caller's buffer is not ours
    return added;
}

Window WindowTable::MakeWindow(const CreateRequest &request) {
    if (request.className == nullptr)
        return Window::None;
    const std::u16string className(request.className);
    const WindowClass *settings = FindClass(className);
    if (settings == nullptr)
        return Window::None;
    WindowEntry entry;
    entry.kind = WindowKind::TopLevel;
    entry.procedure = settings->procedure;
    entry.parent = request.parent;
    entry.className = className;
    const Window window = AddEntry(std::move(entry));
    if (!Open(window, request, *settings) ||
        CallProcedure(window, kMsgCreate, 0, reinterpret_cast<std::intptr_t>(&request), nullptr) ==
            -1) {
        RemoveEntry(window);
        return Window::None;
    }
    Opened(window, request);
    return window;
}

Window WindowTable::FindByClass(const char16_t *className) {
    if (className == nullptr || className[0] == 0)
        return Window::None;
    const std::u16string name(className);
    const Window local = LocalTopLevel(name);
    return local != Window::None ? local : FindElsewhere(name);
}

Window WindowTable::DialogItem(Window dialog, int id) {
    const WindowEntry *owner = Entry(dialog);
    if (owner == nullptr || owner->kind != WindowKind::Dialog)
        return Window::None;
    for (const auto &[handle, entry] : windows_)
        if (entry.kind == WindowKind::Control && entry.parent == dialog && entry.id == id)
            return static_cast<Window>(handle);
    return Window::None;
}

// ---------------------------------------------------------------- messages --

std::intptr_t WindowTable::CallProcedure(Window window, std::uint32_t message,
                                         std::uintptr_t wparam, std::intptr_t lparam,
                                         const char16_t *text) {
    const WindowEntry *entry = Entry(window);
    if (entry == nullptr || entry->procedure == nullptr)
        return 0;
    // Copied out: the procedure may add windows, which may move the entry.
    const WindowProc procedure = entry->procedure;
    const char16_t *outer = text_;
    text_ = text;
    const std::intptr_t result = procedure(window, message, wparam, lparam);
    text_ = outer;
    return result;
}

std::intptr_t WindowTable::Send(Window window, std::uint32_t message, std::uintptr_t wparam,
                                std::intptr_t lparam, const char16_t *text) {
    const WindowEntry *entry = Entry(window);
    if (entry == nullptr)
        return 0;
    if (entry->kind == WindowKind::Foreign)
        return SendElsewhere(window, message, wparam, lparam, text);
    return CallProcedure(window, message, wparam, lparam, text);
}

const char16_t *WindowTable::MessageText() {
    return text_;
}

bool WindowTable::Post(Window window, std::uint32_t message, std::uintptr_t wparam,
                       std::intptr_t lparam) {
    if (window != Window::None) {
        const WindowEntry *entry = Entry(window);
        if (entry == nullptr || entry->kind == WindowKind::Foreign)
            return false;
    }
    queue_.push_back({window, message, wparam, lparam});
    Wake();
    return true;
}

void WindowTable::PostQuit(int exitCode) {
    quitPosted_ = true;
    quitCode_ = exitCode;
    Wake();
}

int WindowTable::NextMessage(Message *message) {
    if (message == nullptr)
        return -1;
    for (;;) {
        if (!queue_.empty()) {
            *message = queue_.front();
            queue_.pop_front();
            return 1;
        }
        if (RunPendingRequest())
            continue;
        if (quitPosted_) {
            quitPosted_ = false;
            *message = {Window::None, kMsgQuit, static_cast<std::uintptr_t>(quitCode_), 0};
            return 0;
        }
        if (!WaitForInput())
            return -1;
    }
}

void WindowTable::TranslateMessage(const Message *message) {
    if (message != nullptr && message->message == kMsgKeyDown && message->lparam != 0)
        (void)Post(message->window, kMsgChar, static_cast<std::uintptr_t>(message->lparam), 0);
}

std::intptr_t WindowTable::DeliverMessage(const Message *message) {
    if (message == nullptr || message->window == Window::None)
        return 0;
    return CallProcedure(message->window, message->message, message->wparam, message->lparam,
                         nullptr);
}

// ---------------------------------------------------------------- hooks --

bool WindowTable::Open(Window, const CreateRequest &, const WindowClass &) {
    return true;
}

void WindowTable::Opened(Window, const CreateRequest &) {}

void WindowTable::Forget(Window) {}

Window WindowTable::FindElsewhere(const std::u16string &className) {
    for (const auto &[handle, entry] : windows_)
        if (entry.kind == WindowKind::Foreign && entry.className == className)
            return static_cast<Window>(handle);
    return Window::None;
}

std::intptr_t WindowTable::SendElsewhere(Window, std::uint32_t, std::uintptr_t, std::intptr_t,
                                         const char16_t *) {
    return 0;
}

bool WindowTable::RunPendingRequest() {
    return false;
}

void WindowTable::Wake() {}

} // namespace plat
