// SPDX-License-Identifier: MIT
// The Qt widgets behind the backend's windows, and the one conversion of
// texts between the program's UTF-16 and Qt; private to device/qt.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class QLabel;

namespace plat::qt {

inline QString ToQString(const char16_t *text) {
    return text == nullptr ? QString() : QString::fromUtf16(text);
}

inline std::u16string ToU16(const QString &text) {
    return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

// A top-level window: its events become messages to its class's procedure.
class TopLevelWindow final : public QMainWindow {
  public:
    using Sink =
        std::function<void(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)>;
    using DropSink = std::function<void(const QStringList &paths)>;
    // send delivers at once (the close box), post queues (keys), drop gets
    // the full paths of the local files dropped on the window.
    TopLevelWindow(Sink send, Sink post, DropSink drop);

    // The client area's one line.
    void SetClientText(const QString &text);
    QString ClientText() const;

  protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

  private:
    Sink send_;
    Sink post_;
    DropSink drop_;
    QLabel *line_ = nullptr;
};

// Places a dialog, box or picker over its owner once the owner is where the
// window manager put it; over the screen when there is no owner on show.
void PlaceOver(QWidget *window, QWidget *owner);

// A modal dialog built from a template. Enter, Escape and the close box
// become commands 1, 2 and 2 to the dialog procedure; only EndDialog ends it.
class TemplateDialog final : public QDialog {
  public:
    using Command = std::function<void(int id)>;
    TemplateDialog(QWidget *owner, Command command)
        : QDialog(owner), command_(std::move(command)) {}

    void End(std::intptr_t result);
    bool Ended() const { return ended_; }
    std::intptr_t Result() const { return result_; }
    // Focus asked for before the dialog is on screen is given when it shows.
    void FocusWhenShown(QWidget *widget) { pendingFocus_ = widget; }

    void reject() override;

  protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private:
    Command command_;
    bool ended_ = false;
    std::intptr_t result_ = 0;
    QPointer<QWidget> pendingFocus_;
};

} // namespace plat::qt
