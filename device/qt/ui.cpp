// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include <string>

#include "nocturo/accessible_texts.h"
#include "nocturo/qt.h"
#include "nocturo/system.h"
#include "widgets.h"

namespace plat::qt {
namespace {

// The device's icon field is a small number in bits 4 to 7; the program also
// combines the question and information bits (0x60), which the device has no
// icon for: a question it is, since such a box always asks one.
QMessageBox::Icon IconFor(std::uint32_t style) {
    const std::uint32_t icon = style & 0xf0;
    if ((icon & kBoxIconError) != 0 && (icon & kBoxIconQuestion) != 0)
        return QMessageBox::Warning; // 0x30, the exclamation mark
    if ((icon & kBoxIconError) != 0)
        return QMessageBox::Critical;
    if ((icon & kBoxIconQuestion) != 0)
        return QMessageBox::Question;
    if ((icon & kBoxIconInformation) != 0)
        return QMessageBox::Information;
    return QMessageBox::NoIcon;
}

struct ButtonSet {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton first;
    QMessageBox::StandardButton second = QMessageBox::NoButton;
};

ButtonSet ButtonsFor(std::uint32_t style) {
    switch (style & 0xf) {
    case 1:
        return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel};
    case 3:
        return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
                QMessageBox::No};
    case kBoxYesNo:
        return {QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No};
    case 5:
        return {QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry, QMessageBox::Cancel};
    default:
        return {QMessageBox::Ok, QMessageBox::Ok};
    }
}

int AnswerFor(int button) {
    switch (button) {
    case QMessageBox::Yes:
        return kAnswerYes;
    case QMessageBox::No:
        return kAnswerNo;
    case QMessageBox::Cancel:
        return kAnswerCancel;
    case QMessageBox::Retry:
        return 4;
    default:
        return kAnswerOk;
    }
}

// The device's "desc\0pattern\0...\0" list as Qt name filters. Qt reads a
// filter's patterns from its last parentheses, so the description keeps its
// words and gets the patterns; "*.*", which on the device matches every
// file, becomes "*" (here it would miss every name without a dot).
QStringList NameFilters(const char16_t *filter) {
    QStringList filters;
    if (filter == nullptr)
        return filters;
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    const char16_t *p = filter;
    while (*p != 0) {
        const QString description = ToQString(p);
        p += description.size() + 1;
        if (*p == 0)
            break;
        const QString pattern = ToQString(p);
        p += pattern.size() + 1;
        QStringList patterns = pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &one : patterns) {
            one = one.trimmed();
            if (one == QLatin1String("*.*"))
                one = QStringLiteral("*");
        }
        QString words = description;
        words.remove(trailingPatterns);
        filters << words + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters;
}

// A window's title as Qt shows it: "[*]" there marks a modified document
// and is left out, unless it is doubled.
QString WindowTitle(QString text) {
    return text.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

// Raises a modal window once its loop runs, so it comes to the front even
// when another program has the focus.
void ToFront(QWidget *widget) {
    QTimer::singleShot(0, widget, [widget] {
        widget->raise();
        widget->activateWindow();
    });
}

// What the window shows of a running job, and what the user asked of it.
struct ProgressState {
    QPointer<QMainWindow> window;
    QPointer<QWidget> panel; // the bar and its Cancel button, in the status bar
    QPointer<QProgressBar> bar;
    QPointer<QLabel> file; // over the bar: the file the job works on
    QPointer<QPushButton> cancel;
    QObject *closeGuard = nullptr;
    QPointer<QMainWindow> closeAfterJob; // the user agreed to stop the job and quit
    QString nextFile;                    // the file of the job whose bar comes next
    bool pumping = false;
    bool cancelRequested = false;
};

ProgressState &Progressing() {
    static ProgressState state;
    return state;
}

// The job is stopped the way the terminal's Ctrl-C stops it: the job sees
// the request at its next piece and removes what it wrote.
void RequestCancel() {
    ProgressState &state = Progressing();
    state.cancelRequested = true;
    if (state.cancel != nullptr)
        state.cancel->setEnabled(false);
}

// A close while a job runs would leave it half done: the user is asked, and
// a Yes stops the job and then closes the window as asked.
class CloseGuard final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Close || Progressing().window != watched)
            return false;
        event->ignore();
        if (Progressing().cancelRequested)
            return true;
        auto *window = static_cast<QWidget *>(watched);
        QMessageBox box(window);
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle(QStringLiteral("Info"));
        box.setText(ToQString(kStopJobQuestion));
        box.setAccessibleDescription(ToQString(kStopJobQuestion));
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        PlaceOver(&box, window);
        if (box.exec() != QMessageBox::Yes || Progressing().window != watched)
            return true;
        RequestCancel();
        // The close request itself goes on once the job has stopped.
        Progressing().closeAfterJob = static_cast<QMainWindow *>(window);
        return true;
    }
};

// Everything that could start a command, keys included, is out of reach
// while a job runs; the bar's own state comes back afterwards.
void SetJobInputEnabled(QMainWindow *window, bool enabled) {
    static const char *const kHeld = "nocturo.enabledBeforeJob";
    if (QWidget *client = window->centralWidget(); client != nullptr)
        client->setEnabled(enabled);
    for (QToolBar *bar : window->findChildren<QToolBar *>(Qt::FindDirectChildrenOnly)) {
        bar->setEnabled(enabled);
        for (QAction *action : bar->actions()) {
            if (!enabled) {
                action->setProperty(kHeld, action->isEnabled());
                action->setEnabled(false);
            } else if (const QVariant held = action->property(kHeld); held.isValid()) {
                action->setEnabled(held.toBool());
                action->setProperty(kHeld, QVariant());
            }
        }
    }
    window->setAcceptDrops(enabled);
}

// How often a running viewer's handler is looked at: often enough that its
// answer seems immediate, rarely enough to cost nothing.
constexpr int kViewerPollMs = 20;

// Holds back a close of the window it watches, noting that one was asked.
class CloseHeld final : public QObject {
  public:
    bool asked = false;

  protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::Close)
            return false;
        event->ignore();
        asked = true;
        return true;
    }
};

void EndProgress() {
    ProgressState &state = Progressing();
    const QPointer<QMainWindow> window = state.window;
    state.cancelRequested = false;
    if (window == nullptr)
        return;
    state.window = nullptr;
    // Input that arrived during the job is dropped while the window's
    // controls are still disabled, rather than acted upon once the job is over.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (window == nullptr)
        return;
    if (state.panel != nullptr && state.panel->window() == window)
        state.panel->hide();
    window->statusBar()->hide();
    SetJobInputEnabled(window, true);
    if (state.closeAfterJob == window) {
        state.closeAfterJob = nullptr;
        QTimer::singleShot(0, window, [window] {
            if (window != nullptr)
                window->close();
        });
    }
}

// A job that stops without reporting its end (a read error, say) returns to
// an event loop sooner or later; the progress ends there at the latest.
void EndProgressWhenIdle(int delayMs = 0) {
    QTimer::singleShot(delayMs, [] {
        if (Progressing().pumping)
            EndProgressWhenIdle(50);
        else
            EndProgress();
    });
}

// The label over the bar names the file by its name alone, the folder
// being no help in a window this narrow. A name is anybody's choice: it is
// shown as plain text, a control character as one it cannot be mistaken
// for, and the middle of a long name gives way to fit; the whole name is
// the tooltip. A tooltip that looks like markup is drawn as markup, so such
// a name goes there as markup that spells it out.
void NameTheFile(QLabel *label, const QString &path, int room) {
    QString name = QFileInfo(path).fileName();
    for (QChar &c : name) {
        if (c.category() == QChar::Other_Control)
            c = QChar::ReplacementCharacter;
    }
    label->setToolTip(Qt::mightBeRichText(name) ? Qt::convertFromPlainText(name, Qt::WhiteSpacePre)
                                                : name);
    label->setText(label->fontMetrics().elidedText(name, Qt::ElideMiddle, room));
    // A screen reader has the whole name, with the bar it labels.
    label->setAccessibleName(name);
    if (auto *bar = qobject_cast<QProgressBar *>(label->buddy()))
        bar->setAccessibleDescription(name);
    label->setVisible(!name.isEmpty());
}

void BuildProgressPanel(ProgressState &state, QMainWindow *window) {
    state.panel = new QWidget(window);
    state.panel->setObjectName(QStringLiteral("nocturo.job"));
    auto *rows = new QVBoxLayout(state.panel);
    rows->setContentsMargins(0, 0, 0, 0);
    state.file = new QLabel(state.panel);
    state.file->setObjectName(QStringLiteral("nocturo.progress.file"));
    state.file->setTextFormat(Qt::PlainText);
    rows->addWidget(state.file);
    auto *layout = new QHBoxLayout;
    rows->addLayout(layout);
    state.bar = new QProgressBar(state.panel);
    state.bar->setObjectName(QStringLiteral("nocturo.progress"));
    state.bar->setRange(0, 1000);
    state.bar->setTextVisible(true);
    state.bar->setFormat(QStringLiteral("%p%"));
    state.bar->setAccessibleName(ToQString(kProgressName));
    state.file->setBuddy(state.bar);
    state.cancel = new QPushButton(QStringLiteral("Cancel"), state.panel);
    state.cancel->setObjectName(QStringLiteral("nocturo.cancel"));
    state.cancel->setAutoDefault(false);
    state.cancel->setToolTip(ToQString(kStopJobTip));
    state.cancel->setAccessibleDescription(ToQString(kStopJobTip));
    state.cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    QObject::connect(state.cancel, &QPushButton::clicked, [] { RequestCancel(); });
    layout->addWidget(state.bar, 1);
    layout->addWidget(state.cancel);
    window->statusBar()->addWidget(state.panel, 1);
    window->statusBar()->setSizeGripEnabled(false);
}

} // namespace

QWidget *QtUi::Owner(Window owner) const {
    QWidget *widget = desktop_.Widget(owner);
    return widget != nullptr ? widget->window() : desktop_.MainWidget();
}

int QtUi::ShowBox(Window owner, const char16_t *text, const char16_t *title, std::uint32_t style) {
    QMessageBox box(Owner(owner));
    box.setIcon(IconFor(style));
    box.setWindowTitle(ToQString(title));
    // The texts often name a file, whose name may look like markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQString(text));
    // Said as the box opens, with its title.
    box.setAccessibleDescription(ToQString(text));
    const ButtonSet set = ButtonsFor(style);
    box.setStandardButtons(set.buttons);
    // Enter takes the default: the second button when the question's safe
    // answer is there.
    const bool second = (style & kBoxDefaultSecond) != 0 && set.second != QMessageBox::NoButton;
    box.setDefaultButton(second ? set.second : set.first);
    PlaceOver(&box, box.parentWidget());
    if ((style & kBoxForeground) != 0)
        ToFront(&box);
    return AnswerFor(box.exec());
}

bool QtUi::Pick(PickerRequest &request, bool save) {
    if (request.file == nullptr || request.capacity == 0)
        return false;
    QFileDialog dialog(Owner(request.owner));
    dialog.setNameFilters(NameFilters(request.filter));
    if (save) {
        // The job asks about an existing file itself, before it shows this.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode((request.flags & kPickFileMustExist) != 0 ? QFileDialog::ExistingFile
                                                                     : QFileDialog::AnyFile);
    }
    if (request.title != nullptr && request.title[0] != 0)
        dialog.setWindowTitle(WindowTitle(ToQString(request.title)));
    // A proposed full path says where the file goes; anything less starts
    // where the user last chose a file.
    const QString proposed = ToQString(request.file);
    const QFileInfo info(proposed);
    if (!proposed.isEmpty() && info.isAbsolute())
        dialog.setDirectory(info.absolutePath());
    else if (!lastFolder_.empty())
        dialog.setDirectory(QString::fromStdU16String(lastFolder_));
    if (!proposed.isEmpty())
        dialog.selectFile(info.fileName());
    PlaceOver(&dialog, dialog.parentWidget());
    ToFront(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QString chosen = dialog.selectedFiles().constFirst();
    if ((request.flags & kPickPathMustExist) != 0 && !QFileInfo(chosen).dir().exists())
        return false;
    if ((request.flags & kPickFileMustExist) != 0 && !QFileInfo(chosen).isFile())
        return false;
    // Too long for the caller's buffer: the device's picker fails too.
    if (static_cast<std::uint32_t>(chosen.size()) >= request.capacity)
        return false;
    for (qsizetype i = 0; i < chosen.size(); ++i)
        request.file[i] = chosen.at(i).unicode();
    request.file[chosen.size()] = 0;
    lastFolder_ = ToU16(QFileInfo(chosen).absolutePath());
    return true;
}

bool QtUi::PickFileToSave(PickerRequest &request) {
    return Pick(request, true);
}

bool QtUi::PickFileToOpen(PickerRequest &request) {
    return Pick(request, false);
}

bool QtUi::OpenWithDefaultHandler(const ShellOpenRequest &request) {
    if (request.file == nullptr || request.file[0] == 0)
        return false;
    // Asking Qt to open the URL would say yes as soon as xdg-open started;
    // only its exit status says whether anything handles the file.
    const int viewer = StartViewer(request.file);
    if (viewer < 0)
        return false;
    bool succeeded = false;
    if (ViewerEnded(viewer, false, &succeeded))
        return succeeded;
    // Without a desktop session xdg-open waits for the program it starts, so
    // the wait may be long: the window goes on drawing itself meanwhile, but
    // nothing in it starts a command or closes it while the job is not over.
    const QPointer<QMainWindow> window = qobject_cast<QMainWindow *>(Owner(request.owner));
    CloseHeld held;
    if (window != nullptr) {
        SetJobInputEnabled(window, false);
        window->installEventFilter(&held);
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (ViewerEnded(viewer, false, &succeeded))
            loop.quit();
    });
    poll.start(kViewerPollMs);
    loop.exec();
    if (window != nullptr) {
        window->removeEventFilter(&held);
        SetJobInputEnabled(window, true);
        if (held.asked)
            QTimer::singleShot(0, window, [window] {
                if (window != nullptr)
                    window->close();
            });
    }
    return succeeded;
}

void QtUi::Progress(Window owner, std::uint64_t done, std::uint64_t total) {
    ProgressState &state = Progressing();
    auto *window = qobject_cast<QMainWindow *>(Owner(owner));
    if (window == nullptr)
        return;
    if (state.window != window) {
        const bool cancelled = state.cancelRequested;
        EndProgress();
        state.cancelRequested = cancelled;
        state.window = window;
        // The job runs inside a command; nothing else may start meanwhile,
        // but the job itself can be followed and stopped.
        SetJobInputEnabled(window, false);
        if (state.panel == nullptr || state.panel->window() != window)
            BuildProgressPanel(state, window);
        if (state.closeGuard == nullptr)
            state.closeGuard = new CloseGuard(QCoreApplication::instance());
        window->installEventFilter(state.closeGuard);
        state.cancel->setEnabled(!state.cancelRequested);
        NameTheFile(
            state.file, std::exchange(state.nextFile, QString()),
            std::max(window->width() - 16, state.file->fontMetrics().averageCharWidth() * 8));
        window->statusBar()->show();
        state.panel->show();
        EndProgressWhenIdle();
    }
    const std::uint64_t permille = total == 0 ? 1000 : (done >= total ? 1000 : done * 1000 / total);
    state.bar->setValue(static_cast<int>(permille));
    state.pumping = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    state.pumping = false;
    if (done >= total)
        EndProgress();
}

void QtUi::ProgressFile(Window, const char16_t *path) {
    Progressing().nextFile = ToQString(path);
}

bool QtUi::CancelRequested() {
    return Progressing().cancelRequested;
}

} // namespace plat::qt
