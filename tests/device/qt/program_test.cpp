// SPDX-License-Identifier: MIT
// The whole window program on the desktop backend, driven as a user drives
// it: where its prompt opens, its keys, files dropped on it, and a job
// stopped halfway.
#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nocturo/lanes.h"
#include "nocturo/posix.h"
#include "nocturo/qt.h"
#include "nocturo/services.h"
#include "nocturo/shell.h"
#include "nocturo/system.h"
#include "qt_helpers.h"

namespace {

using plat::qt::QtDesktop;
using plat::qt::QtUi;

// One thing the user does, once the window shows what it waits for.
struct Step {
    std::string what;
    std::function<bool()> ready;
    std::function<void()> act;
};

QWidget *Modal() {
    QWidget *modal = QApplication::activeModalWidget();
    return modal != nullptr && modal->isVisible() ? modal : nullptr;
}

// The password dialog, whatever file its title names after its caption.
bool IsPrompt(const QWidget *dialog) {
    return dialog->windowTitle().startsWith(QStringLiteral("Enter password"));
}

QString Caption(QWidget *dialog) {
    auto *group = dialog->findChild<QGroupBox *>();
    return group == nullptr ? QString() : group->title();
}

// The password dialog under caption: types password and presses key.
Step Prompt(const QString &caption, const QString &password, Qt::Key key = Qt::Key_Return) {
    return {"prompt " + caption.toStdString(),
            [caption] {
                QWidget *modal = Modal();
                return modal != nullptr && IsPrompt(modal) && Caption(modal) == caption;
            },
            [password, key] {
                auto *edit = Modal()->findChild<QLineEdit *>();
                QTest::keyClicks(edit, password);
                QTest::keyClick(edit, key);
            }};
}

// A message box whose text starts with text: answered with button.
Step Box(const QString &text, QMessageBox::StandardButton button = QMessageBox::Ok) {
    return {"box " + text.toStdString(),
            [text] {
                auto *box = qobject_cast<QMessageBox *>(Modal());
                return box != nullptr && box->text().startsWith(text);
            },
            [button] { qobject_cast<QMessageBox *>(Modal())->button(button)->click(); }};
}

class ProgramTest : public testing::Test {
  protected:
    ProgramTest() : desktop(Options()), ui(desktop) {}

    plat::qt::DesktopOptions Options() {
        plat::qt::DesktopOptions options;
        options.endpointDirectory = endpoints.path().toStdString();
        // The command line a start with an argument reads.
        options.arguments = {u"nocturo", u"/nowhere/report.noc"};
        return options;
    }

    QMainWindow *Main() const { return qobject_cast<QMainWindow *>(desktop.MainWidget()); }

    QString PathOf(const QString &name) const { return files.filePath(name); }

    void Write(const QString &name, const QByteArray &content) const {
        QFile file(PathOf(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }

    QByteArray Read(const QString &name) const {
        QFile file(PathOf(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool Exists(const QString &name) const { return QFileInfo::exists(PathOf(name)); }

    // Files dropped on the window, as a file manager drops them.
    Step Drop(const QStringList &names) {
        return {"drop " + names.join(QLatin1Char(' ')).toStdString(),
                [this] { return Main() != nullptr && Main()->isVisible() && Modal() == nullptr; },
                [this, names] {
                    QList<QUrl> urls;
                    for (const QString &name : names)
                        urls << QUrl::fromLocalFile(PathOf(name));
                    QMimeData data;
                    data.setUrls(urls);
                    const QPoint centre = Main()->rect().center();
                    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton,
                                          Qt::NoModifier);
                    QCoreApplication::sendEvent(Main(), &enter);
                    EXPECT_TRUE(enter.isAccepted());
                    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton,
                                    Qt::NoModifier);
                    QCoreApplication::sendEvent(Main(), &drop);
                }};
    }

    Step Idle(const std::string &what, std::function<void()> act) {
        return {what, [this] { return Main() != nullptr && Main()->isVisible() && !Modal(); },
                std::move(act)};
    }

    Step Quit() {
        return Idle("quit", [this] { Main()->close(); });
    }

    // Runs the program with the steps played in order; the exit code.
    int Run(std::vector<Step> steps, const char16_t *argument = u"") {
        std::size_t next = 0;
        bool stuck = false;
        bool acting = false;
        QElapsedTimer clock;
        clock.start();
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (stuck || clock.elapsed() > 60000) {
                // Whatever waits is dismissed so that the program can end.
                if (!stuck)
                    ADD_FAILURE() << "stuck before step " << next << ": "
                                  << (next < steps.size() ? steps[next].what : "the end");
                stuck = true;
                if (auto *dialog = qobject_cast<QDialog *>(Modal()))
                    dialog->close();
                else
                    desktop.PostQuit(99);
                return;
            }
            if (!acting && next < steps.size() && steps[next].ready()) {
                // Acted upon outside this timer: an act that opens a modal
                // window runs its loop, in which this timer must fire again.
                acting = true;
                QTimer::singleShot(0, [&, now = next++] {
                    acting = false;
                    steps[now].act();
                });
            }
        });
        driver.start(10);
        const int code = noc::WinMain(&noc::ProgramModule, nullptr, argument, plat::kShowNormal);
        driver.stop();
        EXPECT_EQ(next, steps.size());
        return code;
    }

    QTemporaryDir endpoints;
    QTemporaryDir dir;
    QDir files{dir.path()};
    QtDesktop desktop;
    QtUi ui;
    const plat::Installed installed{plat::Services{&plat::posix::RealFiles(), &ui, &desktop}};
};

TEST_F(ProgramTest, StartedWithAContainerThePromptOpensOverTheWindow) {
    QRect window;
    QRect prompt;
    Step look{"prompt", [] { return Modal() != nullptr && IsPrompt(Modal()); },
              [&] {
                  window = Main()->frameGeometry();
                  prompt = Modal()->frameGeometry();
                  QTest::keyClick(Modal(), Qt::Key_Escape);
              }};
    EXPECT_EQ(Run({look, Box("Operation aborted."), Quit()}, u"/nowhere/report.noc"), 0);
    ASSERT_TRUE(window.isValid());
    EXPECT_LE((window.center() - prompt.center()).manhattanLength(), 4)
        << "window " << window.x() << "," << window.y() << " prompt " << prompt.x() << ","
        << prompt.y();
    // The window itself is where a new window belongs, not in a corner.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((screen.center() - window.center()).manhattanLength(), 4);
}

TEST_F(ProgramTest, EnterValidatesAndTheWindowIsUsableFromTheKeyboard) {
    Write("plain.txt", "some text\n");
    qttest::FakeXdgOpen help("printf '%s' \"$1\" > \"$HERE/opened\"");
    QStringList tips;
    QStringList focused;
    QStringList offered;
    const auto key = [this](Qt::Key k, Qt::KeyboardModifiers mods) {
        return [this, k, mods] {
            Main()->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(Main()));
            QTest::keyClick(Main(), k, mods);
        };
    };
    const auto picker = [&offered] {
        return Step{"picker", [] { return qobject_cast<QFileDialog *>(Modal()) != nullptr; },
                    [&offered] {
                        auto *dialog = qobject_cast<QFileDialog *>(Modal());
                        offered << dialog->nameFilters().join(QLatin1Char(';'));
                        dialog->reject();
                    }};
    };
    std::vector<Step> steps{
        Idle("look",
             [&] {
                 for (QAction *action : Main()->findChild<QToolBar *>()->actions())
                     if (!action->toolTip().isEmpty())
                         tips << action->toolTip();
                 for (auto *button : Main()->findChildren<QToolButton *>())
                     if (!button->toolTip().isEmpty() && button->objectName().startsWith("nocturo"))
                         tips << button->toolTip();
                 Main()->activateWindow();
                 EXPECT_TRUE(QTest::qWaitForWindowActive(Main()));
                 for (int i = 0; i < 5; ++i) {
                     QTest::keyClick(QApplication::focusWidget() != nullptr
                                         ? QApplication::focusWidget()
                                         : static_cast<QWidget *>(Main()),
                                     Qt::Key_Tab);
                     QWidget *now = QApplication::focusWidget();
                     focused << (now == nullptr ? QString() : now->toolTip());
                 }
             }),
        Idle("Ctrl+E", key(Qt::Key_E, Qt::ControlModifier)),
        picker(),
        Box("Operation aborted"),
        Idle("Ctrl+D", key(Qt::Key_D, Qt::ControlModifier)),
        picker(),
        Box("Operation aborted"),
        Idle("F1", key(Qt::Key_F1, Qt::NoModifier)),
        // Enter on both prompts encrypts, as Validate does.
        Drop({"plain.txt"}),
        Prompt("Checking password", "pw", Qt::Key_Return),
        Prompt("Verifying password", "pw", Qt::Key_Enter),
        Box("Encryption complete. Remove original file ?", QMessageBox::No),
        Idle("Ctrl+Q", key(Qt::Key_Q, Qt::ControlModifier)),
    };
    EXPECT_EQ(Run(steps), 0);
    EXPECT_TRUE(Exists("plain.txt.noc"));
    EXPECT_EQ(tips, (QStringList{"Encrypt a file (Ctrl+E)", "Decrypt a file (Ctrl+D)",
                                 "Choose the handheld's code page (Ctrl+,)", "Help (F1)",
                                 "Close (Ctrl+Q)"}));
    // Tab goes round the bar: the three commands, help and close.
    for (const QString &tip : tips)
        EXPECT_TRUE(focused.contains(tip)) << tip.toStdString();
    ASSERT_EQ(offered.size(), 2);
    EXPECT_TRUE(offered[0].contains("All Documents"));
    EXPECT_TRUE(offered[1].contains("*.noc"));
    QFile opened(help.Path(QStringLiteral("opened")));
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_TRUE(opened.readAll().endsWith("/share/nocturo/Nocturo.htm"));
}

// Where no browser shows the page, F1 shows it in a window of the
// program's, which Escape closes; the window is the program's as before.
TEST_F(ProgramTest, F1WithoutABrowserShowsThePageInTheProgram) {
    qttest::FakeXdgOpen noBrowser("echo 'xdg-open: no method available' >&2; exit 3");
    QString title;
    QString text;
    const auto help = [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("nocturo.help") && widget->isVisible())
                return widget;
        return static_cast<QWidget *>(nullptr);
    };
    std::vector<Step> steps{
        Idle("F1",
             [this] {
                 Main()->activateWindow();
                 EXPECT_TRUE(QTest::qWaitForWindowActive(Main()));
                 QTest::keyClick(Main(), Qt::Key_F1);
             }),
        {"the page", [&help] { return help() != nullptr; },
         [&] {
             title = help()->windowTitle();
             auto *page = help()->findChild<QTextBrowser *>();
             text = page != nullptr ? page->toPlainText() : QString();
             QTest::keyClick(page != nullptr ? static_cast<QWidget *>(page) : help(),
                             Qt::Key_Escape);
         }},
        Idle("Ctrl+E once the page is closed",
             [&] {
                 EXPECT_EQ(help(), nullptr);
                 Main()->activateWindow();
                 EXPECT_TRUE(QTest::qWaitForWindowActive(Main()));
                 QTest::keyClick(Main(), Qt::Key_E, Qt::ControlModifier);
             }),
        {"picker", [] { return qobject_cast<QFileDialog *>(Modal()) != nullptr; },
         [] { qobject_cast<QFileDialog *>(Modal())->reject(); }},
        Box("Operation aborted"),
        Quit(),
    };
    EXPECT_EQ(Run(steps), 0);
    EXPECT_EQ(title, QStringLiteral("Nocturo help"));
    EXPECT_TRUE(text.contains(QStringLiteral("Ctrl+E"))) << text.toStdString();
}

TEST_F(ProgramTest, ADroppedFileIsEncryptedAndADroppedContainerRestored) {
    Write("notes.txt", "the notes\n");
    QString lineAfterEncrypting;
    QString invitation;
    std::vector<Step> steps{
        Idle("read the line",
             [&] { invitation = Main()->findChild<QLabel *>("nocturo.line")->text(); }),
        Drop({"notes.txt"}),
        Prompt("Checking password", "secret"),
        Prompt("Verifying password", "secret"),
        Box("Encryption complete. Remove original file ?", QMessageBox::Yes),
        Idle("read the line",
             [&] { lineAfterEncrypting = Main()->findChild<QLabel *>("nocturo.line")->text(); }),
        // Only one prompt: a container is restored.
        Drop({"notes.txt.noc"}),
        Prompt("Checking password", "secret"),
        Box("Launch default viewer ?", QMessageBox::No),
        Quit(),
    };
    EXPECT_EQ(Run(steps), 0);
    EXPECT_EQ(invitation, "Drop a file to encrypt it, or a .noc container to restore it");
    EXPECT_EQ(lineAfterEncrypting, "Encrypted notes.txt into notes.txt.noc, original removed");
    EXPECT_EQ(Read("notes.txt"), QByteArray("the notes\n"));
}

// One drop is one batch: one password, typed and confirmed once, whose
// title says how many files it is for, and one question for the originals.
TEST_F(ProgramTest, SeveralDroppedFilesShareOnePassword) {
    Write("a.txt", "first\n");
    Write("b.txt", "second\n");
    QString title;
    std::vector<Step> steps{
        Drop({"a.txt", "b.txt"}),
        {"prompt for both",
         [] { return Modal() != nullptr && Caption(Modal()) == "Checking password"; },
         [&] {
             title = Modal()->windowTitle();
             auto *edit = Modal()->findChild<QLineEdit *>();
             QTest::keyClicks(edit, "one");
             QTest::keyClick(edit, Qt::Key_Return);
         }},
        Prompt("Verifying password", "one"),
        Box("Encryption complete. Remove original file ?", QMessageBox::Yes),
        Quit(),
    };
    EXPECT_EQ(Run(steps), 0);
    EXPECT_EQ(title, QStringLiteral("Enter password \u2013 2 files"));
    EXPECT_TRUE(Exists("a.txt.noc"));
    EXPECT_TRUE(Exists("b.txt.noc"));
    EXPECT_FALSE(Exists("a.txt"));
    EXPECT_FALSE(Exists("b.txt"));
}

// A container name the format cannot hold is refused before the password.
TEST_F(ProgramTest, ADroppedFileWhoseContainerNameCannotFitAsksNoPassword) {
    const QString name(252 - dir.path().size() - 1, QLatin1Char('n'));
    Write(name, "data");
    ASSERT_EQ(PathOf(name).size(), 252);
    bool prompted = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { prompted = prompted || (Modal() != nullptr && IsPrompt(Modal())); });
    watch.start(5);
    EXPECT_EQ(Run({Drop({name}), Box("File name too long. Operation aborted."), Quit()}), 0);
    EXPECT_FALSE(prompted);
    EXPECT_EQ(files.entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

// Large enough that the job reports progress many times before its end.
constexpr qint64 kLargeSize = 256ll << 20;

void MakeLarge(const QString &path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(kLargeSize));
}

QPushButton *CancelButton() {
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *cancel = top->findChild<QPushButton *>("nocturo.cancel");
            cancel != nullptr && cancel->isVisible() && cancel->isEnabled())
            return cancel;
    return nullptr;
}

TEST_F(ProgramTest, CancelDuringAJobLeavesNoOutputAndTheInputWhole) {
    MakeLarge(PathOf("large.bin"));
    bool barReadable = false;
    std::vector<Step> steps{
        Drop({"large.bin"}),
        Prompt("Checking password", "pw"),
        Prompt("Verifying password", "pw"),
        {"cancel", [] { return CancelButton() != nullptr; },
         [&] {
             QWidget *bar =
                 CancelButton()->parentWidget()->findChild<QWidget *>("nocturo.progress");
             barReadable = bar != nullptr && bar->isEnabled();
             QTest::mouseClick(CancelButton(), Qt::LeftButton);
         }},
        Box("Operation aborted"),
        Quit(),
    };
    EXPECT_EQ(Run(steps), 0);
    EXPECT_TRUE(barReadable);
    EXPECT_FALSE(Exists("large.bin.noc"));
    EXPECT_EQ(QFileInfo(PathOf("large.bin")).size(), kLargeSize);
    EXPECT_EQ(files.entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(ProgramTest, TheBarNamesTheFileOfTheJob) {
    const QString name = QStringLiteral(
        "quarterly report 100% final, under a name far too long for this window.bin");
    MakeLarge(PathOf(name));
    QString shown;
    QString whole;
    bool fits = false;
    std::vector<Step> steps{
        Drop({name}),
        Prompt("Checking password", "pw"),
        Prompt("Verifying password", "pw"),
        {"look", [] { return CancelButton() != nullptr; },
         [&] {
             auto *label =
                 CancelButton()->parentWidget()->findChild<QLabel *>("nocturo.progress.file");
             if (label != nullptr && label->isVisible()) {
                 shown = label->text();
                 whole = label->toolTip();
                 fits = label->fontMetrics().horizontalAdvance(shown) <= label->window()->width();
             }
             QTest::mouseClick(CancelButton(), Qt::LeftButton);
         }},
        Box("Operation aborted"),
        Quit(),
    };
    EXPECT_EQ(Run(steps), 0);
    // The name, not the path; its middle gives way so that it fits.
    EXPECT_EQ(whole, name);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("quarterly"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".bin"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(fits);
}

TEST_F(ProgramTest, ClosingDuringAJobAsksThenStopsItAndQuits) {
    MakeLarge(PathOf("large.bin"));
    std::vector<Step> steps{
        Drop({"large.bin"}),
        Prompt("Checking password", "pw"),
        Prompt("Verifying password", "pw"),
        {"close", [] { return CancelButton() != nullptr; }, [this] { Main()->close(); }},
        Box("A file is being processed. Stop it and quit ?", QMessageBox::Yes),
        Box("Operation aborted"),
    };
    // The close goes on once the job has stopped: the program ends by itself.
    EXPECT_EQ(Run(steps), 0);
    EXPECT_FALSE(Exists("large.bin.noc"));
    EXPECT_EQ(QFileInfo(PathOf("large.bin")).size(), kLargeSize);
}

// A JPEG as a camera begins one: markers, tables of small numbers, then the
// scan, whose bytes look random.
QByteArray Photo() {
    QByteArray bytes("\xFF\xD8\xFF\xE0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0", 20);
    for (int i = 0; i < 1200; ++i)
        bytes.append(static_cast<char>(1 + i % 40));
    for (int i = 0; bytes.size() < 6000; ++i)
        bytes.append(static_cast<char>((i * 7919 + (i >> 3) * 104729) >> 5));
    return bytes;
}

// A password one key short: after No to the question the search runs on a
// pool of lanes under the bar, and the box it ends in names the password.
TEST_F(ProgramTest, ASearchFindsTheTypoAndRestoresWithIt) {
    plat::ThreadLanes lanes(4);
    const plat::Installed machine(
        plat::Services{.fileTypes = plat::MachineServices().fileTypes, .lanes = &lanes});
    Write("photo.jpg", Photo());
    QString found;
    std::vector<Step> steps{
        Drop({"photo.jpg"}),
        Prompt("Checking password", "Password1"),
        Prompt("Verifying password", "Password1"),
        Box("Encryption complete. Remove original file ?", QMessageBox::Yes),
        Drop({"photo.jpg.noc"}),
        Prompt("Checking password", "Pasword1"),
        Box("photo.jpg does not look like a JPEG image", QMessageBox::No),
        Box("Search similar passwords?", QMessageBox::Yes),
        {"the find",
         [] {
             auto *box = qobject_cast<QMessageBox *>(Modal());
             return box != nullptr && box->text().startsWith("This password restores");
         },
         [&] {
             auto *box = qobject_cast<QMessageBox *>(Modal());
             found = box->text();
             box->button(QMessageBox::Yes)->click();
         }},
        Box("Launch default viewer ?", QMessageBox::No),
        Quit(),
    };
    EXPECT_EQ(Run(steps), 0);
    EXPECT_TRUE(found.contains("\n\nPassword1\n\n")) << found.toStdString();
    EXPECT_EQ(Read("photo.jpg"), Photo());
}

// The viewer's failure is known by its handler's exit status, and said.
class ViewerTest : public ProgramTest, public testing::WithParamInterface<int> {};

TEST_P(ViewerTest, AViewerThatFailsIsReported) {
    const int status = GetParam();
    qttest::FakeXdgOpen fake("exit " + std::to_string(status));
    Write("notes.txt", "the notes\n");
    std::vector<Step> steps{
        Drop({"notes.txt"}),
        Prompt("Checking password", "secret"),
        Prompt("Verifying password", "secret"),
        Box("Encryption complete. Remove original file ?", QMessageBox::Yes),
        Drop({"notes.txt.noc"}),
        Prompt("Checking password", "secret"),
        Box("Launch default viewer ?", QMessageBox::Yes),
    };
    if (status != 0)
        steps.push_back(Box("An error occured while launching default viewer"));
    // Quit waits for a window without a box: one shown after a launch that
    // worked would leave the program stuck.
    steps.push_back(Quit());
    EXPECT_EQ(Run(steps), 0);
    EXPECT_EQ(Read("notes.txt"), QByteArray("the notes\n"));
}

INSTANTIATE_TEST_SUITE_P(ExitStatus, ViewerTest, testing::Values(3, 0));

} // namespace
