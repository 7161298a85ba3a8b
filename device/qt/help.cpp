// SPDX-License-Identifier: MIT
// The help page: in the desktop's program for pages, and in a window of
// ours when none opens it, so that help never depends on a browser.
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "desktop_impl.h"
#include "nocturo/accessible_texts.h"
#include "nocturo/system.h"

namespace plat::qt {
namespace {

// How often a viewer's handler is looked at while it starts.
constexpr int kPollMs = 50;
// A program that cannot show the page fails as it starts; one that ends
// badly long after, the page read and closed, says nothing about the page.
constexpr qint64 kStartingMs = 10000;
// Once it has started, it is only waited for, so that it leaves no zombie.
constexpr int kWaitMs = 1000;

// The page's size in the window: lines of text a reader takes in at once.
constexpr int kWidthInCharacters = 72;
constexpr int kHeightInLines = 32;

} // namespace

bool QtDesktop::Impl::ShowHelp(const QString &page) {
    if (!QFileInfo(page).isReadable())
        return false;
    const std::u16string name = ToU16(page);
    const int viewer = StartViewer(name.c_str());
    if (viewer < 0)
        return ShowHelpWindow(page);
    // xdg-open's answer comes only with its exit, which without a desktop
    // session waits for the browser: the window goes on meanwhile.
    auto *poll = new QTimer(&helpContext);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, &helpContext, [this, poll, clock, viewer, page] {
        bool succeeded = false;
        if (!ViewerEnded(viewer, false, &succeeded)) {
            if (clock->elapsed() > kStartingMs)
                poll->setInterval(kWaitMs);
            return;
        }
        poll->stop();
        poll->deleteLater();
        if (!succeeded && clock->elapsed() <= kStartingMs)
            (void)ShowHelpWindow(page);
    });
    poll->start(kPollMs);
    return true;
}

// Beside the main window rather than over it, which it would hide: the page
// is read while the program is used. One such window at a time.
bool QtDesktop::Impl::ShowHelpWindow(const QString &page) {
    if (helpWindow != nullptr) {
        helpWindow->show();
        helpWindow->raise();
        helpWindow->activateWindow();
        return true;
    }
    QFile file(page);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    auto *window = new QDialog(mainWidget);
    window->setObjectName(QStringLiteral("nocturo.help"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setModal(false);
    auto *browser = new QTextBrowser(window);
    browser->setObjectName(QStringLiteral("nocturo.help.page"));
    browser->setOpenExternalLinks(true);
    browser->setAccessibleName(ToQString(kHelpPageName));
    browser->setHtml(QString::fromUtf8(file.readAll()));
    browser->document()->setMetaInformation(QTextDocument::DocumentUrl,
                                            QUrl::fromLocalFile(page).toString());
    browser->setAccessibleDescription(browser->documentTitle());
    window->setWindowTitle(browser->documentTitle().isEmpty() ? QFileInfo(page).fileName()
                                                              : browser->documentTitle());
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
    QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::reject);
    if (QPushButton *close = buttons->button(QDialogButtonBox::Close))
        close->setAccessibleDescription(ToQString(kCloseHelpDescription));
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(browser);
    layout->addWidget(buttons);
    const QFontMetrics metrics = browser->fontMetrics();
    window->resize(metrics.averageCharWidth() * kWidthInCharacters,
                   metrics.lineSpacing() * kHeightInLines);
    helpWindow = window;
    window->show();
    browser->setFocus();
    return true;
}

} // namespace plat::qt
