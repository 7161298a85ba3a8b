// SPDX-License-Identifier: MIT
// Message boxes, the file pickers, the default handler and the progress of a
// job, on the desktop's own widgets.
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolBar>
#include <QWindow>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nocturo/qt.h"
#include "qt_helpers.h"
#include "test_module.h"

namespace {

using plat::Window;
using plat::qt::QtDesktop;
using plat::qt::QtUi;

std::vector<std::uint32_t> commands;

std::intptr_t CountingProc(Window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t) {
    if (message == plat::kMsgCommand)
        commands.push_back(static_cast<std::uint32_t>(wparam));
    return 0;
}

// What a tooltip shows of tip: Qt draws it as markup when it looks like
// markup.
QString AsTooltipShows(const QString &tip) {
    QTextDocument document;
    if (Qt::mightBeRichText(tip))
        document.setHtml(tip);
    else
        document.setPlainText(tip);
    return document.toPlainText();
}

class UiTest : public testing::Test {
  protected:
    UiTest() : desktop(Options()), ui(desktop) { commands.clear(); }

    plat::qt::DesktopOptions Options() {
        plat::qt::DesktopOptions options;
        options.endpointDirectory = endpoints.path().toStdString();
        return options;
    }

    Window CreateMain() {
        plat::WindowClass windowClass{};
        windowClass.procedure = CountingProc;
        windowClass.className = u"Nocturo ui test";
        (void)desktop.AddClass(windowClass);
        plat::CreateRequest request{};
        request.className = u"Nocturo ui test";
        request.title = u"Nocturo 1.2";
        request.style = plat::kWindowVisible;
        request.width = 240;
        request.height = 268;
        const Window window = desktop.MakeWindow(request);
        const Window bar = desktop.CreateCommandBar(qttest::TestModule(), window, 1000);
        (void)desktop.AddBarBitmap(bar, qttest::TestModule(), qttest::kBitmapStrip, 2, 0, 0);
        const plat::BarButton button{0, 101, plat::kButtonEnabled, plat::kButtonPlain, 0, 0};
        (void)desktop.AddBarButtons(bar, 1, &button);
        return window;
    }

    QTemporaryDir endpoints;
    QtDesktop desktop;
    QtUi ui;
};

TEST_F(UiTest, MessageBoxIconAndButtonsFollowTheStyleValue) {
    struct Row {
        std::uint32_t style;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton press;
        int answer;
    };
    const Row rows[] = {
        {0x10010, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, plat::kAnswerOk},
        {0x10040, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, plat::kAnswerOk},
        {0x10024, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
         plat::kAnswerNo},
        // Question and information bits together: the question wins.
        {0x10064, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
         plat::kAnswerYes},
        {0x10044, QMessageBox::Information, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
         plat::kAnswerNo},
        {0x0, QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok, plat::kAnswerOk},
    };
    const Window window = CreateMain();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.style);
        bool checked = false;
        qttest::WhenModal([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->icon(), row.icon);
            EXPECT_EQ(box->standardButtons(), row.buttons);
            EXPECT_EQ(box->text(), QStringLiteral("Launch default viewer ?"));
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Info"));
            EXPECT_EQ(box->parentWidget(), desktop.Widget(window));
            // The first button is the default, as on the device.
            EXPECT_EQ(
                box->defaultButton(),
                box->button((row.buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok));
            checked = true;
            box->button(row.press)->click();
        });
        EXPECT_EQ(ui.ShowBox(window, u"Launch default viewer ?", u"Info", row.style), row.answer);
        EXPECT_TRUE(checked);
    }
}

// A question whose safe answer is No has No as its default: Enter says No.
TEST_F(UiTest, TheSecondButtonCanBeTheDefault) {
    const Window window = CreateMain();
    bool checked = false;
    qttest::WhenModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        checked = true;
        QTest::keyClick(modal, Qt::Key_Return);
    });
    EXPECT_EQ(ui.ShowBox(window, u"Restore anyway?", u"Warning", 0x10134), plat::kAnswerNo);
    EXPECT_TRUE(checked);
}

// A box often names a file, and a name is anybody's choice: it shows as
// typed, never as the markup it may hold would draw it.
TEST_F(UiTest, MessageBoxShowsItsTextAsTyped) {
    const Window window = CreateMain();
    const QString typed = QStringLiteral("<b>x</b>.pdf does not look like a PDF document");
    bool checked = false;
    qttest::WhenModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), typed);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        checked = true;
        QTest::keyClick(modal, Qt::Key_Return);
    });
    EXPECT_EQ(
        ui.ShowBox(window, reinterpret_cast<const char16_t *>(typed.utf16()), u"Warning", 0x10030),
        plat::kAnswerOk);
    EXPECT_TRUE(checked);
}

// A box whose text wraps takes its size only as it shows: it must still
// sit over the middle of the window, wherever the window is. The same test
// runs at twice the scale (QT_SCALE_FACTOR=2).
TEST_F(UiTest, ABoxIsCentredOverTheWindowOnceItsTextHasWrapped) {
    const Window window = CreateMain();
    QWidget *main = desktop.Widget(window);
    ASSERT_NE(main, nullptr);
    const QRect screen = main->screen()->availableGeometry();
    main->move(screen.left() + screen.width() / 3 - main->width() / 2,
               screen.top() + screen.height() / 2 - main->height() / 2);
    QCoreApplication::processEvents();
    const char16_t *const texts[] = {
        u"Operation aborted",
        u"photo-from-the-card-of-the-old-handheld.jpg does not look like a JPEG image with "
        u"this password. The password may be wrong. Restore anyway?",
    };
    for (const char16_t *text : texts) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        QPoint boxCentre;
        QPoint windowCentre;
        qttest::WhenModal([&](QWidget *modal) {
            const QRect box = modal->frameGeometry();
            const QRect owner = main->frameGeometry();
            boxCentre = box.topLeft() + QPoint(box.width() / 2, box.height() / 2);
            windowCentre = owner.topLeft() + QPoint(owner.width() / 2, owner.height() / 2);
            EXPECT_TRUE(screen.contains(box)) << "the test's window leaves room for the box";
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        (void)ui.ShowBox(window, text, u"Warning", 0x10134);
        EXPECT_LE((boxCentre - windowCentre).manhattanLength(), 1)
            << "box centre " << boxCentre.x() << "," << boxCentre.y() << ", window centre "
            << windowCentre.x() << "," << windowCentre.y();
    }
}

TEST_F(UiTest, MessageBoxWithoutOwnerBelongsToTheMainWindow) {
    const Window window = CreateMain();
    qttest::WhenModal([&](QWidget *modal) {
        EXPECT_EQ(modal->parentWidget(), desktop.Widget(window));
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    EXPECT_EQ(ui.ShowBox(Window::None, u"Operation aborted", u"Info", 0x10040), plat::kAnswerOk);
}

struct PickerRow {
    bool save;
    const char16_t *filter;
    std::uint32_t flags;
    QStringList nameFilters;
    QFileDialog::FileMode mode;
};

// Types a full path into the name box and confirms, as a user would; the
// dialog's own selection calls race with its folder listing.
void Choose(QFileDialog *dialog, const QString &path) {
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(path);
    static_cast<QDialog *>(dialog)->accept();
}

class PickerTest : public UiTest {
  protected:
    // Runs one picker; act drives its dialog.
    bool Pick(const PickerRow &row, char16_t *file, std::size_t capacity,
              std::function<void(QFileDialog *)> act, const char16_t *title = nullptr) {
        plat::PickerRequest request{};
        request.title = title;
        request.filter = row.filter;
        request.file = file;
        request.capacity = capacity;
        request.flags = row.flags;
        qttest::WhenModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->nameFilters(), row.nameFilters);
            EXPECT_EQ(dialog->fileMode(), row.mode);
            EXPECT_EQ(dialog->acceptMode(),
                      row.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
            // The job asks about an existing output itself.
            EXPECT_EQ(dialog->testOption(QFileDialog::DontConfirmOverwrite), row.save);
            act(dialog);
            // A dialog that did not take the answer fails the test, not hangs it.
            QTimer::singleShot(3000, dialog, [dialog] { dialog->reject(); });
        });
        return row.save ? ui.PickFileToSave(request) : ui.PickFileToOpen(request);
    }
};

const PickerRow kPickers[] = {
    {false,
     u"All Documents (*.*)\0*.*\0",
     0x1800,
     {QStringLiteral("All Documents (*)")},
     QFileDialog::ExistingFile},
    {false,
     u"Nocturo Files (*.noc)\0*.noc\0",
     0x1800,
     {QStringLiteral("Nocturo Files (*.noc)")},
     QFileDialog::ExistingFile},
    {true, u"All Files (*.*)\0*.*\0", 0, {QStringLiteral("All Files (*)")}, QFileDialog::AnyFile},
};

TEST_F(PickerTest, ChosenFileComesBackAsAFullPath) {
    QTemporaryDir folder;
    const QString chosen = folder.filePath(QStringLiteral("report one.txt.noc"));
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const PickerRow &row : kPickers) {
        SCOPED_TRACE(row.nameFilters.join(",").toStdString());
        char16_t buffer[256] = {};
        EXPECT_TRUE(Pick(row, buffer, 256, [&](QFileDialog *dialog) { Choose(dialog, chosen); }));
        EXPECT_EQ(QString::fromStdU16String(buffer), chosen);
    }
}

TEST_F(PickerTest, SaveProposesTheGivenNameAndTakesANewOne) {
    QTemporaryDir folder;
    const QString proposed = folder.filePath(QStringLiteral("a.txt.noc"));
    std::u16string buffer = proposed.toStdU16String();
    buffer.resize(256);
    QString shownDirectory;
    EXPECT_TRUE(Pick(kPickers[2], buffer.data(), 256, [&](QFileDialog *dialog) {
        shownDirectory = dialog->directory().absolutePath();
        Choose(dialog, folder.filePath(QStringLiteral("b.noc")));
    }));
    EXPECT_EQ(shownDirectory, QDir(folder.path()).absolutePath());
    EXPECT_EQ(QString::fromUtf16(buffer.c_str()), folder.filePath(QStringLiteral("b.noc")));
}

// Each picker starts in the folder of the last file chosen, of either
// kind, unless it is proposed a full path, which says where the file goes.
TEST_F(PickerTest, APickerStartsWhereTheLastChoiceWasUnlessProposedAPlace) {
    QTemporaryDir first;
    QTemporaryDir second;
    const QString chosen = first.filePath(QStringLiteral("a.txt"));
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const auto folderOf = [](const QTemporaryDir &dir) { return QDir(dir.path()).absolutePath(); };
    QString shown;
    const auto look = [&shown](const QString &then) {
        return [&shown, then](QFileDialog *dialog) {
            shown = dialog->directory().absolutePath();
            if (then.isEmpty())
                dialog->reject();
            else
                Choose(dialog, then);
        };
    };
    char16_t buffer[256] = {};
    EXPECT_TRUE(Pick(kPickers[0], buffer, 256, look(chosen)));
    buffer[0] = 0;
    EXPECT_FALSE(Pick(kPickers[1], buffer, 256, look({})));
    EXPECT_EQ(shown, folderOf(first)) << "the second picker opens in the first's folder";

    const QString elsewhere = second.filePath(QStringLiteral("x.noc"));
    std::u16string proposed = elsewhere.toStdU16String();
    proposed.resize(256);
    EXPECT_TRUE(Pick(kPickers[2], proposed.data(), 256, look(elsewhere)));
    EXPECT_EQ(shown, folderOf(second)) << "a proposed place wins";

    buffer[0] = 0;
    EXPECT_FALSE(Pick(kPickers[0], buffer, 256, look({})));
    EXPECT_EQ(shown, folderOf(second)) << "the save-as picker's choice counts too";
    std::u16string bare = u"bare.noc";
    bare.resize(256);
    EXPECT_FALSE(Pick(kPickers[2], bare.data(), 256, look({})));
    EXPECT_EQ(shown, folderOf(second)) << "a name without a folder starts there as well";
}

TEST_F(PickerTest, APickerShowsTheTitleItIsGiven) {
    struct Row {
        const char16_t *title;
        QString shown;
    };
    const Row rows[] = {
        {u"Restore \\My Documents\\notes.txt as",
         QStringLiteral("Restore \\My Documents\\notes.txt as")},
        {u"Restore \\[*]\\n.txt as", QStringLiteral("Restore \\[*]\\n.txt as")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.shown.toStdString());
        std::u16string buffer(256, u'\0');
        QString title;
        EXPECT_FALSE(Pick(
            kPickers[2], buffer.data(), 256,
            [&title](QFileDialog *dialog) {
                title =
                    dialog->windowHandle() != nullptr ? dialog->windowHandle()->title() : QString();
                dialog->reject();
            },
            row.title));
        EXPECT_EQ(title, row.shown);
    }
}

TEST_F(PickerTest, CancelOrAPathTooLongForTheBufferChoosesNothing) {
    QTemporaryDir folder;
    const QString chosen = folder.filePath(QStringLiteral("x.noc"));
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    char16_t buffer[256] = {};
    EXPECT_FALSE(Pick(kPickers[1], buffer, 256, [](QFileDialog *dialog) { dialog->reject(); }));
    EXPECT_EQ(buffer[0], 0);
    const auto tooSmall = static_cast<std::uint32_t>(chosen.size()); // no room for the terminator
    EXPECT_FALSE(
        Pick(kPickers[1], buffer, tooSmall, [&](QFileDialog *dialog) { Choose(dialog, chosen); }));
    EXPECT_EQ(buffer[0], 0);
}

// Whether the file opened is xdg-open's exit status, as in the terminal.
TEST_F(UiTest, DefaultHandlerSucceedsOnlyWhenXdgOpenDoes) {
    for (const int status : {0, 3}) {
        SCOPED_TRACE(status);
        qttest::FakeXdgOpen fake("printf '%s' \"$1\" > \"$HERE/opened\"; exit " +
                                 std::to_string(status));
        plat::ShellOpenRequest request{Window::None, u"/tmp/restored file.txt", 1, nullptr};
        EXPECT_EQ(ui.OpenWithDefaultHandler(request), status == 0);
        QFile opened(fake.Path(QStringLiteral("opened")));
        ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
        EXPECT_EQ(opened.readAll(), QByteArray("/tmp/restored file.txt"));
        request.file = u"";
        EXPECT_FALSE(ui.OpenWithDefaultHandler(request));
    }
}

// xdg-open may run as long as the viewer it starts. The window keeps
// handling its events meanwhile (this test's timer is one), but takes no
// command or drop until the answer is in.
TEST_F(UiTest, WaitingForTheDefaultHandlerKeepsTheWindowAliveButIdle) {
    qttest::FakeXdgOpen fake("touch \"$HERE/started\"\n"
                             "for i in $(seq 200); do [ -e \"$HERE/go\" ] && exit 0; "
                             "sleep 0.05; done\nexit 4");
    const Window window = CreateMain();
    auto *main = qobject_cast<QMainWindow *>(desktop.Widget(window));
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(main->acceptDrops());
    bool acceptedDropsMeanwhile = true;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (!QFile::exists(fake.Path(QStringLiteral("started"))))
            return;
        watcher.stop();
        acceptedDropsMeanwhile = main->acceptDrops();
        QFile go(fake.Path(QStringLiteral("go")));
        EXPECT_TRUE(go.open(QIODevice::WriteOnly));
    });
    watcher.start(10);
    EXPECT_TRUE(ui.OpenWithDefaultHandler({window, u"/tmp/restored.txt", 1, nullptr}))
        << "the handler never saw its go-ahead: the window's loop stood still";
    EXPECT_FALSE(acceptedDropsMeanwhile);
    EXPECT_TRUE(main->acceptDrops());
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST_F(UiTest, ProgressRepaintsAndKeepsTheUserOutUntilTheJobEnds) {
    const Window window = CreateMain();
    auto *main = qobject_cast<QMainWindow *>(desktop.Widget(window));
    ASSERT_NE(main, nullptr);
    QTest::qWait(20);
    auto *toolBar = main->findChild<QToolBar *>();
    QWidget *encrypt = toolBar->widgetForAction(toolBar->actions().at(0));

    ui.Progress(window, 0, 4096);
    auto *bar = main->findChild<QProgressBar *>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    // Drawn enabled and readable; only what could start a command is not.
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_FALSE(toolBar->isEnabled());
    EXPECT_FALSE(toolBar->actions().at(0)->isEnabled());
    PaintCounter counter;
    bar->installEventFilter(&counter);
    // A click while the job runs must not start a command, now or later.
    const QPoint centre = encrypt->rect().center();
    QCoreApplication::postEvent(
        encrypt, new QMouseEvent(QEvent::MouseButtonPress, centre, encrypt->mapToGlobal(centre),
                                 Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        encrypt, new QMouseEvent(QEvent::MouseButtonRelease, centre, encrypt->mapToGlobal(centre),
                                 Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    ui.Progress(window, 2048, 4096);
    EXPECT_EQ(bar->value(), 500);
    EXPECT_GT(counter.paints, 0);
    ui.Progress(window, 4096, 4096);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(toolBar->isEnabled());
    EXPECT_TRUE(toolBar->actions().at(0)->isEnabled());
    QTest::qWait(50);
    EXPECT_TRUE(commands.empty());
    bar->removeEventFilter(&counter);

    // The same button works again once the job is over.
    QTest::mouseClick(encrypt, Qt::LeftButton);
    EXPECT_EQ(commands, (std::vector<std::uint32_t>{101}));
}

// A name is shown as the characters it has, markup and all, and a control
// character as one that cannot pass for another; the next job that names
// no file shows none.
TEST_F(UiTest, TheBarNamesItsFileAsPlainText) {
    const Window window = CreateMain();
    auto *main = qobject_cast<QMainWindow *>(desktop.Widget(window));
    ASSERT_NE(main, nullptr);
    ui.ProgressFile(window, u"/some/folder/<b>bold\nname.txt");
    ui.Progress(window, 0, 4096);
    auto *label = main->findChild<QLabel *>("nocturo.progress.file");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QString::fromUtf16(u"<b>bold\uFFFDname.txt"));
    EXPECT_EQ(AsTooltipShows(label->toolTip()), QString::fromUtf16(u"<b>bold\uFFFDname.txt"))
        << label->toolTip().toStdString();
    ui.Progress(window, 4096, 4096);
    ui.Progress(window, 0, 4096);
    EXPECT_FALSE(label->isVisible());
    ui.Progress(window, 4096, 4096);
}

TEST_F(UiTest, ProgressOfAJobThatStopsEarlyEndsWhenTheLoopRunsAgain) {
    const Window window = CreateMain();
    auto *main = qobject_cast<QMainWindow *>(desktop.Widget(window));
    auto *toolBar = main->findChild<QToolBar *>();
    ui.Progress(window, 0, 4096);
    ui.Progress(window, 1024, 4096);
    EXPECT_FALSE(toolBar->isEnabled());
    QTest::qWait(100);
    EXPECT_TRUE(toolBar->isEnabled());
    EXPECT_FALSE(main->findChild<QProgressBar *>()->isVisible());
}

} // namespace
