#include "widgets.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QShowEvent>

#include "nocturo/platform.h"

namespace plat::qt {
namespace {
// The identifiers the device's dialogs send for Enter and for Escape or the
// close box.
constexpr int kCommandOk = 1;
constexpr int kCommandCancel = 2;
} // namespace

void TopLevelWindow::closeEvent(QCloseEvent *event) {
    // The procedure decides; the window itself is never destroyed by a close.
    event->ignore();
    // Not reached while an event filter holds the close back, as during a job.
    send_(kMsgClose, 0, 0);
}

void TopLevelWindow::keyPressEvent(QKeyEvent *event) {
    const QString text = event->text();
    // Keys without text, such as the arrows, send 0; a plain A sends key 65 with character 97.
    const std::intptr_t character = text.isEmpty() ? 0 : text.at(0).unicode();
    post_(kMsgKeyDown, static_cast<std::uintptr_t>(event->key()), character);
    QMainWindow::keyPressEvent(event);
}

// The flag is set before done, so that a close arriving from then on is accepted and not turned
// into another cancel. The result is kept in its own field because done takes only an int. A
// dialog ended before it is shown just records both.
void TemplateDialog::End(std::intptr_t result) {
    result_ = result;
    ended_ = true;
    if (isVisible())
        QDialog::done(0);
}

// The base class is not called: a cancel is only a command, and the dialog stays open until End.
void TemplateDialog::reject() {
    if (!ended_)
        command_(kCommandCancel);
}

void TemplateDialog::closeEvent(QCloseEvent *event) {
    if (ended_) {
        event->accept();
        return;
    }
    event->ignore();
    command_(kCommandCancel);
}

void TemplateDialog::keyPressEvent(QKeyEvent *event) {
    // Enter on the keypad carries KeypadModifier, so it must pass too; other combinations, such as
    // Ctrl+Enter, go to QDialog.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            command_(kCommandOk);
            return;
        case Qt::Key_Escape:
            command_(kCommandCancel);
            return;
        default:
            break;
        }
    }
    QDialog::keyPressEvent(event);
}

void TemplateDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    if (pendingFocus_ != nullptr) {
        pendingFocus_->setFocus(Qt::OtherFocusReason);
        // Cleared so that a later show leaves the focus where the user put it.
        pendingFocus_ = nullptr;
    }
}

} // namespace plat::qt
