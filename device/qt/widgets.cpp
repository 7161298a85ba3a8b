// SPDX-License-Identifier: MIT
#include "widgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "nocturo/desktop.h"

#include <algorithm>

namespace plat::qt {
namespace {

// The local files among what is dragged; nothing when anything else is.
QStringList LocalFiles(const QMimeData *data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        const QFileInfo info(url.toLocalFile());
        if (!info.isFile())
            return {};
        paths << info.absoluteFilePath();
    }
    return paths;
}

// How long a window manager may take to place a window it was just given.
constexpr int kPlacingWaitMs = 1000;

} // namespace

TopLevelWindow::TopLevelWindow(Sink send, Sink post, DropSink drop)
    : send_(std::move(send)), post_(std::move(post)), drop_(std::move(drop)) {
    setAcceptDrops(true);
}

void TopLevelWindow::SetClientText(const QString &text) {
    QWidget *client = centralWidget();
    if (client == nullptr)
        return;
    if (line_ == nullptr) {
        line_ = new QLabel(client);
        line_->setObjectName(QStringLiteral("nocturo.line"));
        line_->setAlignment(Qt::AlignCenter);
        line_->setWordWrap(true);
        line_->setTextFormat(Qt::PlainText);
        line_->setMargin(8);
        line_->setForegroundRole(QPalette::PlaceholderText);
        auto *layout = new QVBoxLayout(client);
        layout->addWidget(line_);
    }
    line_->setText(text);
}

QString TopLevelWindow::ClientText() const {
    return line_ == nullptr ? QString() : line_->text();
}

void TopLevelWindow::dragEnterEvent(QDragEnterEvent *event) {
    if (!LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TopLevelWindow::dropEvent(QDropEvent *event) {
    const QStringList paths = LocalFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    drop_(paths);
}

void PlaceOver(QWidget *window, QWidget *owner) {
    if (owner != nullptr)
        owner = owner->window();
    if (owner != nullptr && owner->isVisible()) {
        // A window shown a moment ago may not be placed yet: centred on
        // where it was before its first placement, the dialog would land in
        // a corner of the screen.
        QWindow *handle = owner->windowHandle();
        QElapsedTimer waited;
        waited.start();
        while (handle != nullptr && !handle->isExposed() && waited.elapsed() < kPlacingWaitMs)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } else {
        owner = nullptr;
    }
    window->adjustSize();
    const QSize size = window->frameGeometry().size().expandedTo(window->size());
    QRect area;
    if (owner != nullptr) {
        area = owner->frameGeometry();
    } else {
        QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        if (screen == nullptr)
            screen = QGuiApplication::primaryScreen();
        if (screen == nullptr)
            return;
        area = screen->availableGeometry();
    }
    QPoint corner = area.center() - QPoint(size.width() / 2, size.height() / 2);
    // Never off the screen the owner is on.
    if (QScreen *screen = owner != nullptr ? owner->screen() : nullptr; screen != nullptr) {
        const QRect visible = screen->availableGeometry();
        corner.setX(std::clamp(corner.x(), visible.left(),
                               std::max(visible.left(), visible.right() - size.width())));
        corner.setY(std::clamp(corner.y(), visible.top(),
                               std::max(visible.top(), visible.bottom() - size.height())));
    }
    window->move(corner);
}

void TopLevelWindow::closeEvent(QCloseEvent *event) {
    // The procedure decides; the window itself is never destroyed by a close.
    event->ignore();
    send_(kMsgClose, 0, 0);
}

void TopLevelWindow::keyPressEvent(QKeyEvent *event) {
    const QString text = event->text();
    const std::intptr_t character = text.isEmpty() ? 0 : text.at(0).unicode();
    post_(kMsgKeyDown, static_cast<std::uintptr_t>(event->key()), character);
    QMainWindow::keyPressEvent(event);
}

void TemplateDialog::End(std::intptr_t result) {
    result_ = result;
    ended_ = true;
    if (isVisible())
        QDialog::done(0);
}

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
        pendingFocus_ = nullptr;
    }
}

} // namespace plat::qt
