// SPDX-License-Identifier: MIT
// The single-instance channel as the Desktop serves it: the first window
// of a class serves its endpoint, the requests a second start sends are
// held until the message loop carries them out, and a window of a class
// that another process serves is reached by a request to it.
#include <QObject>
#include <QSocketNotifier>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "desktop_impl.h"

namespace plat::qt {

namespace {

// Messages another process may send: none of them carries a pointer, and a
// control handle of the sender means nothing here.
bool RemoteMessageAllowed(std::uint32_t message) {
    return message == kMsgCommand || message == kMsgClose || message == kMsgHelp;
}

} // namespace

Endpoint QtDesktop::Impl::EndpointOf(const std::u16string &className) const {
    return EndpointFor(options.endpointDirectory, className, display);
}

QtDesktop::Impl::Claim &QtDesktop::Impl::ClaimFor(const std::u16string &className) {
    auto &slot = claims[className];
    if (!slot)
        slot = std::make_unique<Claim>();
    return *slot;
}

// The first window of a class serves its endpoint, when this process
// holds (or can take) the claim for it.
void QtDesktop::Impl::Serve(const std::u16string &className) {
    Claim &claim = ClaimFor(className);
    if (claim.notifier)
        return;
    if (!claim.claim.Held() && !claim.claim.TryTake(EndpointOf(className)))
        return;
    const int fd = claim.claim.Listen();
    if (fd < 0)
        return;
    claim.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(claim.notifier.get(), &QSocketNotifier::activated,
                     [this, fd, className] { TakeRequests(fd, className); });
}

// Runs whenever Qt's loop turns, modal dialogs included: requests are only
// queued here and carried out by NextMessage.
void QtDesktop::Impl::TakeRequests(int listenFd, const std::u16string &className) {
    for (;;) {
        RemoteRequest request;
        int connection = -1;
        const AcceptResult accepted = AcceptRequest(listenFd, request, connection);
        if (accepted == AcceptResult::Nothing)
            break;
        if (accepted == AcceptResult::Request)
            remote.push_back({std::move(request), connection, className});
    }
    if (!remote.empty())
        Wake();
}

void QtDesktop::Impl::CarryOut(const Pending &pending, QtDesktop &desktop) {
    const RemoteRequest &request = pending.request;
    const Window target = desktop.LocalTopLevel(pending.className);
    std::int64_t result = 0;
    std::string line;
    switch (request.op) {
    case RemoteOp::Send:
        line = "send " + std::to_string(request.message) + " " + std::to_string(request.wparam);
        if (target != Window::None && RemoteMessageAllowed(request.message)) {
            const std::uintptr_t wparam = static_cast<std::uintptr_t>(request.wparam);
            result = desktop.CallProcedure(target, request.message, wparam, 0,
                                           request.hasText ? request.text.c_str() : nullptr);
        }
        break;
    case RemoteOp::Show:
        line = "show " + std::to_string(request.wparam);
        if (target != Window::None)
            result = desktop.ShowWindow(target, static_cast<int>(request.wparam)) ? 1 : 0;
        break;
    case RemoteOp::Foreground:
        line = "foreground";
        if (target != Window::None)
            result = desktop.BringToForeground(target) ? 1 : 0;
        break;
    case RemoteOp::Ping:
        break;
    }
    if (trace)
        trace(line);
    Answer(pending.connection, result);
}

bool QtDesktop::Impl::CarryOutNextRequest(QtDesktop &desktop) {
    if (remote.empty())
        return false;
    // Showing and raising run no prompt, so they go ahead of waiting
    // commands: a start whose command is done is not held up by the prompt
    // of the next one. Its own command is always before them.
    auto next = std::find_if(remote.begin(), remote.end(),
                             [](const Pending &p) { return p.request.op != RemoteOp::Send; });
    if (next == remote.end())
        next = remote.begin();
    const Pending pending = *next;
    remote.erase(next);
    CarryOut(pending, desktop);
    return true;
}

void QtDesktop::Impl::StopServing() {
    for (auto &[name, claim] : claims)
        claim->notifier.reset();
    for (const Pending &pending : remote)
        Answer(pending.connection, 0);
}

std::optional<std::int64_t> QtDesktop::Impl::CallElsewhere(const std::u16string &className,
                                                           RemoteOp op, std::uint32_t message,
                                                           std::uintptr_t wparam,
                                                           const char16_t *text) const {
    RemoteRequest request;
    request.op = op;
    request.message = message;
    request.wparam = wparam;
    request.hasText = text != nullptr;
    if (text != nullptr)
        request.text = text;
    return Call(EndpointOf(className), request, options.answerWait);
}

Window QtDesktop::FindElsewhere(const std::u16string &className) {
    Impl::Claim &claim = impl_->ClaimFor(className);
    if (claim.claim.Held())
        return Window::None; // this process is the one that is to serve
    const Endpoint endpoint = impl_->EndpointOf(className);
    if (FindOrClaim(endpoint, claim.claim, impl_->options.claimWait, impl_->options.answerWait) !=
        FindResult::Serving)
        return Window::None;
    if (const Window known = WindowTable::FindElsewhere(className); known != Window::None)
        return known;
    WindowEntry entry;
    entry.kind = WindowKind::Foreign;
    entry.className = className;
    return AddEntry(std::move(entry));
}

std::intptr_t QtDesktop::SendElsewhere(Window window, std::uint32_t message, std::uintptr_t wparam,
                                       std::intptr_t, const char16_t *text) {
    return static_cast<std::intptr_t>(
        impl_->CallElsewhere(Entry(window)->className, RemoteOp::Send, message, wparam, text)
            .value_or(0));
}

void QtDesktop::SetRemoteTrace(std::function<void(const std::string &)> trace) {
    impl_->trace = std::move(trace);
}

} // namespace plat::qt
