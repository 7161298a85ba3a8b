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
#include <QTimer>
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

namespace {

// Keeps a window centred on a point while it lays itself out: a message box
// takes its size only as it shows, once its text has wrapped, and placed by
// the size it had before, it would sit off the point by half the
// difference. It lets go once the window has been shown and the loop has
// run, so that a user may move it.
class KeepCentred final : public QObject {
  public:
    KeepCentred(QWidget *window, QPoint centre, QRect visible)
        : QObject(window), window_(window), centre_(centre), visible_(visible) {
        window->installEventFilter(this);
        Centre();
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != window_)
            return false;
        if (event->type() == QEvent::Resize)
            Centre();
        if (event->type() == QEvent::Show)
            QTimer::singleShot(0, this, [this] {
                Centre();
                window_->removeEventFilter(this);
                deleteLater();
            });
        return false;
    }

  private:
    void Centre() {
        const QSize size = window_->frameGeometry().size().expandedTo(window_->size());
        QPoint corner = centre_ - QPoint(size.width() / 2, size.height() / 2);
        // Never off the screen the owner is on.
        if (visible_.isValid()) {
            corner.setX(std::clamp(corner.x(), visible_.left(),
                                   std::max(visible_.left(), visible_.right() - size.width())));
            corner.setY(std::clamp(corner.y(), visible_.top(),
                                   std::max(visible_.top(), visible_.bottom() - size.height())));
        }
        if (window_->pos() != corner)
            window_->move(corner);
    }

    QWidget *window_;
    QPoint centre_;
    QRect visible_;
};

} // namespace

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
    QRect area;
    QRect visible;
    if (owner != nullptr) {
        area = owner->frameGeometry();
        if (QScreen *screen = owner->screen(); screen != nullptr)
            visible = screen->availableGeometry();
    } else {
        QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        if (screen == nullptr)
            screen = QGuiApplication::primaryScreen();
        if (screen == nullptr)
            return;
        area = screen->availableGeometry();
    }
    // The exact middle: QRect's center() leans a pixel up and left.
    const QPoint centre(area.left() + area.width() / 2, area.top() + area.height() / 2);
    new KeepCentred(window, centre, visible);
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
