// SPDX-License-Identifier: MIT
// What the pieces of the Qt Desktop share; private to device/qt.
//
// QtDesktop is one class over a file per concern: its life and the message
// loop (desktop.cpp), the drawing of windows and the resources they are
// drawn with (drawing.cpp), the dialogs from the shell's templates
// (dialogs.cpp), the command bar (command_bar.cpp), and the serving of the
// single-instance channel (serving.cpp). Its state is the one Impl below.
#pragma once

#include <QDialog>
#include <QEventLoop>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nocturo/instance.h"
#include "nocturo/qt.h"
#include "widgets.h"

class QAction;

namespace plat::qt {

// Copies at most limit - 1 units and a terminator; returns the units copied.
inline std::size_t CopyOut(const QString &text, char16_t *buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity == 0)
        return 0;
    const std::size_t count = std::min(static_cast<std::size_t>(text.size()), capacity - 1);
    for (std::size_t i = 0; i < count; ++i)
        buffer[i] = text.at(static_cast<qsizetype>(i)).unicode();
    buffer[count] = 0;
    return count;
}

inline std::uintptr_t Raw(Window window) {
    return static_cast<std::uintptr_t>(window);
}

struct QtDesktop::Impl {
    struct BarRecord {
        std::vector<QIcon> images;
        std::vector<QAction *> buttons;
    };

    struct Drawn {
        QPointer<QWidget> widget;
        bool owned = false; // a top-level window, deleted with its handle
    };

    // A request of a second start, held until the loop carries it out.
    struct Pending {
        RemoteRequest request;
        int connection;
        std::u16string className;
    };

    // The claim to serve a class's endpoint, and what listens on it.
    struct Claim {
        InstanceClaim claim;
        std::unique_ptr<QSocketNotifier> notifier;
    };

    explicit Impl(DesktopOptions o);
    ~Impl();

    // The drawing (drawing.cpp): widget stands for handle from now on, and
    // an owned one is deleted with it.
    void Draw(Window handle, QWidget *widget, bool owned);
    // A handle for a widget of ours, None for anything else.
    Window HandleOf(const QWidget *widget) const;

    // The single-instance channel (serving.cpp).
    Endpoint EndpointOf(const std::u16string &className) const;
    Claim &ClaimFor(const std::u16string &className);
    void Serve(const std::u16string &className);
    void TakeRequests(int listenFd, const std::u16string &className);
    void CarryOut(const Pending &pending, QtDesktop &desktop);
    // The next request a second start sent, carried out; false when none waits.
    bool CarryOutNextRequest(QtDesktop &desktop);
    // Carried to the process that serves className, which answers once it is done.
    std::optional<std::int64_t> CallElsewhere(const std::u16string &className, RemoteOp op,
                                              std::uint32_t message, std::uintptr_t wparam,
                                              const char16_t *text) const;
    // Closing: no more requests are taken, and those held are answered 0.
    void StopServing();

    // The message loop (desktop.cpp): the wait for input ends.
    void Wake();

    // The help page (help.cpp), a file of ours: shown by the desktop's
    // program for pages, else, at once or once that has failed, in a window
    // of ours. False when neither can show it.
    bool ShowHelp(const QString &page);
    bool ShowHelpWindow(const QString &page);

    DesktopOptions options;
    // The key of the display this process draws on (display.h).
    std::string display;
    std::map<std::uintptr_t, Drawn> widgets;
    std::map<std::uintptr_t, BarRecord> bars;
    std::map<std::uintptr_t, QPixmap> icons;
    std::uintptr_t nextIcon = 1;
    std::map<std::u16string, std::unique_ptr<Claim>> claims;

    std::deque<Pending> remote;
    // Files dropped on a window, each carried out as its own message from
    // the loop, never from inside a prompt, a box or a job; following: how
    // many of the same drop come after it.
    struct Dropped {
        Window window;
        std::u16string path;
        std::uintptr_t following;
    };
    std::deque<Dropped> dropped;
    QEventLoop *waiting = nullptr;
    std::function<void(const std::string &)> trace;

    std::u16string commandLine;
    bool commandLineBuilt = false;
    QPointer<QWidget> mainWidget;
    QPointer<QDialog> helpWindow;
    // What waits for a viewer of the help page lives no longer than this.
    QObject helpContext;
};

} // namespace plat::qt
