// SPDX-License-Identifier: MIT
// A second process over the Qt backend, for the single-instance tests. It
// plays the program's start-up on a window class of the test's choosing and
// reports on standard output, one line per event, flushed at once.
//
//   peer start DIR CLASS [TEXT]  find the instance: forward the start command
//                                (with TEXT), show, bring forward; or serve
//   peer find DIR CLASS          "found" or "none"
//   peer call DIR CLASS TEXT     the raw channel, without looking first
//   peer barge DIR CLASS TEXT    the same, not caring who serves
//   peer close DIR CLASS         send the close request to the instance
//   peer cmdline ARGS...         print the command line as the backend has it
//
// A serving peer answers a command by running a modal dialog (its "prompt")
// until the file DIR/release exists, which it removes; a close ends it.
// NOCTURO_PEER_PATIENCE_MS, when set, is how long it waits for an instance
// to answer.
#include <QApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "nocturo/display.h"
#include "nocturo/instance.h"
#include "nocturo/qt.h"
#include "test_module.h"

namespace {

using plat::Window;
using plat::qt::QtDesktop;

QtDesktop *desktop = nullptr;
QString releaseFile;

void Say(const std::string &line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Utf8(const char16_t *text) {
    return text == nullptr ? std::string("(none)") : QString::fromUtf16(text).toStdString();
}

std::intptr_t PromptProc(Window dialog, std::uint32_t message, std::uintptr_t, std::intptr_t) {
    if (message == plat::kMsgInitDialog) {
        auto *timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, dialog] {
            if (QFile::remove(releaseFile)) {
                timer->stop();
                timer->deleteLater();
                (void)desktop->EndDialog(dialog, 1);
            }
        });
        timer->start(10);
    }
    return 0;
}

std::intptr_t ServeProc(Window window, std::uint32_t message, std::uintptr_t wparam,
                        std::intptr_t lparam) {
    switch (message) {
    case plat::kMsgCommand: {
        const std::string text = Utf8(desktop->MessageText());
        Say("command " + std::to_string(wparam) + " " + text);
        (void)desktop->RunDialog(qttest::TestModule(), qttest::kDialogPlain, window, PromptProc, 0);
        Say("done " + text);
        return 1;
    }
    case plat::kMsgClose:
        Say("close");
        desktop->PostQuit(0);
        return 1;
    default:
        return desktop->DefaultProcedure(window, message, wparam, lparam);
    }
}

int Serve(const char16_t *className) {
    plat::WindowClass windowClass{};
    windowClass.procedure = ServeProc;
    windowClass.className = className;
    (void)desktop->AddClass(windowClass);
    plat::CreateRequest request{};
    request.className = className;
    request.title = u"Nocturo 1.2";
    request.style = plat::kWindowVisible;
    if (desktop->MakeWindow(request) == Window::None) {
        Say("no window");
        return 2;
    }
    Say("serving");
    plat::Message message{};
    int got;
    while ((got = desktop->NextMessage(&message)) > 0) {
        desktop->TranslateMessage(&message);
        (void)desktop->DeliverMessage(&message);
    }
    Say("quit");
    return got == 0 ? static_cast<int>(message.wparam) : 1;
}

} // namespace

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "cmdline") {
        QtDesktop plain;
        Say(Utf8(plain.CommandLine()));
        return 0;
    }
    if (argc < 4)
        return 2;
    const std::string mode = argv[1];
    plat::qt::DesktopOptions options;
    options.endpointDirectory = argv[2];
    options.claimWait = std::chrono::milliseconds(5000);
    if (const char *patience = std::getenv("NOCTURO_PEER_PATIENCE_MS"))
        options.answerWait = std::chrono::milliseconds(std::atoi(patience));
    releaseFile = QString::fromLocal8Bit(argv[2]) + QStringLiteral("/release");
    const std::u16string className = QString::fromLocal8Bit(argv[3]).toStdU16String();
    const bool hasText = argc >= 5;
    const std::u16string text = hasText ? QString::fromLocal8Bit(argv[4]).toStdU16String() : u"";

    QtDesktop backend(options);
    desktop = &backend;
    backend.SetRemoteTrace([](const std::string &line) { Say("remote " + line); });

    if (mode == "call" || mode == "barge") {
        plat::qt::RemoteRequest request;
        request.op = plat::qt::RemoteOp::Send;
        request.message = plat::kMsgCommand;
        request.wparam = 0x10066;
        request.hasText = true;
        request.text = text;
        const auto check =
            mode == "barge" ? plat::qt::PeerCheck::Skipped : plat::qt::PeerCheck::Required;
        const auto result = plat::qt::Call(
            plat::qt::EndpointFor(options.endpointDirectory, className, plat::qt::ThisDisplay()),
            request, options.answerWait, check);
        Say(result.has_value() ? "answered " + std::to_string(*result) : "refused");
        return 0;
    }
    const Window running = backend.FindByClass(className.c_str());
    if (mode == "find") {
        Say(running != Window::None ? "found" : "none");
        return 0;
    }
    if (mode == "close") {
        if (running == Window::None)
            return 1;
        Say("closed " + std::to_string(backend.Send(running, plat::kMsgClose, 0, 0, nullptr)));
        return 0;
    }
    if (mode != "start")
        return 2;
    if (running == Window::None)
        return Serve(className.c_str());
    Say("found");
    if (hasText)
        Say("sent " +
            std::to_string(backend.Send(running, plat::kMsgCommand, 0x10066, 0, text.c_str())));
    Say("shown " + std::to_string(backend.ShowWindow(running, plat::kShowDefault)));
    Say("foreground " + std::to_string(backend.BringToForeground(running)));
    Say("forwarded");
    return 0;
}
