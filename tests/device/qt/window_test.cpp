// SPDX-License-Identifier: MIT
// Windows and their messages, the message queue, the command bar, resources
// and the program-start operations, in one process.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nocturo/qt.h"
#include "nocturo/shell.h"
#include "qt_helpers.h"
#include "test_module.h"

namespace {

using plat::Message;
using plat::Window;
using plat::qt::QtDesktop;

struct Seen {
    Window window;
    std::uint32_t message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
    std::u16string text;
};

// The window procedure records every message; procedures are plain
// functions, so the record is global.
std::vector<Seen> seen;
QtDesktop *current = nullptr;
std::u16string createdTitle;

std::intptr_t RecordingProc(Window window, std::uint32_t message, std::uintptr_t wparam,
                            std::intptr_t lparam) {
    const char16_t *text = current->MessageText();
    seen.push_back({window, message, wparam, lparam, text ? std::u16string(text) : u""});
    if (message == plat::kMsgCreate)
        createdTitle = reinterpret_cast<const plat::CreateRequest *>(lparam)->title;
    return message == plat::kMsgCommand
               ? 11
               : current->DefaultProcedure(window, message, wparam, lparam);
}

std::intptr_t RefuseCreation(Window, std::uint32_t message, std::uintptr_t, std::intptr_t) {
    return message == plat::kMsgCreate ? -1 : 0;
}

class WindowTest : public testing::Test {
  protected:
    WindowTest() : desktop(Options()) {
        seen.clear();
        current = &desktop;
    }

    plat::qt::DesktopOptions Options() {
        plat::qt::DesktopOptions options;
        options.endpointDirectory = endpoints.path().toStdString();
        options.claimWait = std::chrono::milliseconds(200);
        return options;
    }

    Window Create(const char16_t *className = u"Nocturo window test") {
        plat::WindowClass windowClass{};
        windowClass.style = plat::kClassRedrawOnResize;
        windowClass.procedure = RecordingProc;
        windowClass.instance = qttest::TestModule();
        windowClass.icon = desktop.ResourceIcon(qttest::TestModule(), qttest::kIconKey, 0);
        windowClass.background = desktop.StockBrush(plat::kStockWhiteBrush);
        windowClass.className = className;
        EXPECT_TRUE(desktop.AddClass(windowClass));
        plat::CreateRequest request{};
        request.className = className;
        request.title = u"Nocturo 1.2";
        request.style = plat::kWindowVisible;
        request.x = request.y = plat::kDefaultPosition;
        request.width = 240;
        request.height = 268;
        request.instance = qttest::TestModule();
        return desktop.MakeWindow(request);
    }

    std::vector<std::uint32_t> Messages() const {
        std::vector<std::uint32_t> messages;
        for (const Seen &s : seen)
            messages.push_back(s.message);
        return messages;
    }

    QTemporaryDir endpoints;
    QtDesktop desktop;
};

TEST_F(WindowTest, CreationSendsCreateAndMakesAVisibleWindowFoundByClassOnly) {
    const Window window = Create();
    ASSERT_NE(window, Window::None);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].message, plat::kMsgCreate);
    EXPECT_EQ(seen[0].window, window);
    EXPECT_EQ(createdTitle, u"Nocturo 1.2");
    QWidget *widget = desktop.Widget(window);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->windowTitle(), QStringLiteral("Nocturo 1.2"));
    EXPECT_EQ(widget->size(), QSize(240, 268));
    EXPECT_FALSE(widget->windowIcon().isNull());
    EXPECT_EQ(desktop.MainWidget(), widget);

    EXPECT_EQ(desktop.FindByClass(u"Nocturo window test"), window);
    // The title is not a class name.
    EXPECT_EQ(desktop.FindByClass(u"Nocturo 1.2"), Window::None);
    // A class is registered once.
    plat::WindowClass again{};
    again.procedure = RecordingProc;
    again.className = u"Nocturo window test";
    EXPECT_FALSE(desktop.AddClass(again));
}

TEST_F(WindowTest, CreationRefusedByTheProcedureGivesNoWindow) {
    plat::WindowClass windowClass{};
    windowClass.procedure = RefuseCreation;
    windowClass.className = u"Refusing";
    ASSERT_TRUE(desktop.AddClass(windowClass));
    plat::CreateRequest request{};
    request.className = u"Refusing";
    EXPECT_EQ(desktop.MakeWindow(request), Window::None);
    request.className = u"Never registered";
    EXPECT_EQ(desktop.MakeWindow(request), Window::None);
}

TEST_F(WindowTest, CloseBoxIsACloseMessageAndTheWindowStays) {
    const Window window = Create();
    seen.clear();
    QWidget *widget = desktop.Widget(window);
    widget->close();
    EXPECT_EQ(Messages(), (std::vector<std::uint32_t>{plat::kMsgClose}));
    EXPECT_EQ(desktop.Widget(window), widget);
    EXPECT_TRUE(widget->isVisible());
}

TEST_F(WindowTest, QueueDeliversPostedMessagesInOrderThenTheQuit) {
    const Window window = Create();
    ASSERT_TRUE(desktop.Post(window, 42, 1, 2));
    ASSERT_TRUE(desktop.Post(window, 43, 3, 4));
    desktop.PostQuit(5);
    Message message{};
    ASSERT_EQ(desktop.NextMessage(&message), 1);
    EXPECT_EQ(message.message, 42u);
    EXPECT_EQ(message.wparam, 1u);
    EXPECT_EQ(message.lparam, 2);
    seen.clear();
    EXPECT_EQ(desktop.DeliverMessage(&message), 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, 42u);
    ASSERT_EQ(desktop.NextMessage(&message), 1);
    EXPECT_EQ(message.message, 43u);
    EXPECT_EQ(desktop.NextMessage(&message), 0);
    EXPECT_EQ(message.message, plat::kMsgQuit);
    EXPECT_EQ(message.wparam, 5u);
    EXPECT_FALSE(desktop.Post(Window{999999}, 1, 0, 0));
}

TEST_F(WindowTest, GetMessageRunsQtUntilSomethingIsPosted) {
    const Window window = Create();
    bool timerRan = false;
    QTimer::singleShot(30, [&] {
        timerRan = true;
        (void)desktop.Post(window, 77, 0, 0);
    });
    Message message{};
    ASSERT_EQ(desktop.NextMessage(&message), 1);
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(message.message, 77u);
}

TEST_F(WindowTest, KeysArePostedAndTranslatedIntoCharacters) {
    const Window window = Create();
    QTest::keyClick(desktop.Widget(window), Qt::Key_A);
    Message message{};
    ASSERT_EQ(desktop.NextMessage(&message), 1);
    EXPECT_EQ(message.message, plat::kMsgKeyDown);
    EXPECT_EQ(message.wparam, static_cast<std::uintptr_t>(Qt::Key_A));
    desktop.TranslateMessage(&message);
    ASSERT_EQ(desktop.NextMessage(&message), 1);
    EXPECT_EQ(message.message, plat::kMsgChar);
    EXPECT_EQ(message.wparam, static_cast<std::uintptr_t>(u'a'));
}

TEST_F(WindowTest, SendCallsTheProcedureWithItsTextOnlyWhileHandled) {
    const Window window = Create();
    seen.clear();
    EXPECT_EQ(desktop.Send(window, plat::kMsgCommand, 0x10066, 0, u"/tmp/a b.noc"), 11);
    EXPECT_EQ(desktop.Send(window, plat::kMsgCommand, 101, 0, nullptr), 11);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].wparam, 0x10066u);
    EXPECT_EQ(seen[0].text, u"/tmp/a b.noc");
    EXPECT_EQ(seen[1].text, u"");
    EXPECT_EQ(desktop.MessageText(), nullptr);
}

TEST_F(WindowTest, SetIconThroughTheDefaultProcedureSetsTheWindowsIcon) {
    const Window window = Create();
    const plat::Icon small = desktop.ResourceIcon(qttest::TestModule(), qttest::kIconKey, 16);
    ASSERT_NE(small, plat::Icon::None);
    EXPECT_EQ(desktop.ResourceIcon(qttest::TestModule(), 555, 16), plat::Icon::None);
    (void)desktop.Send(window, plat::kMsgSetIcon, 0, static_cast<std::intptr_t>(small), nullptr);
    const QIcon icon = desktop.Widget(window)->windowIcon();
    ASSERT_FALSE(icon.availableSizes().isEmpty());
    EXPECT_EQ(icon.availableSizes().constFirst(), QSize(16, 16));
}

TEST_F(WindowTest, CommandBarButtonsSendTheirCommandsAndAdornmentsHelpAndClose) {
    const Window window = Create();
    const Window bar = desktop.CreateCommandBar(qttest::TestModule(), window, 1000);
    ASSERT_NE(bar, Window::None);
    EXPECT_EQ(desktop.AddBarBitmap(bar, qttest::TestModule(), qttest::kBitmapStrip, 2, 0, 0), 0);
    const plat::BarButton buttons[] = {
        {0, 101, plat::kButtonEnabled, plat::kButtonPlain, 0, 0},
        {1, 102, plat::kButtonEnabled, plat::kButtonPlain, 0, 0},
    };
    ASSERT_TRUE(desktop.AddBarButtons(bar, 2, buttons));
    const char16_t *tips[] = {u"Encrypt a file", u"Decrypt a file"};
    ASSERT_TRUE(desktop.AddBarToolTips(bar, 2, tips));
    ASSERT_TRUE(desktop.AddBarAdornments(bar, 11, 0));

    auto *toolBar = qobject_cast<QToolBar *>(desktop.Widget(bar));
    ASSERT_NE(toolBar, nullptr);
    EXPECT_EQ(toolBar->parentWidget(), desktop.Widget(window));
    const QList<QAction *> actions = toolBar->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_EQ(actions[0]->toolTip(), QStringLiteral("Encrypt a file"));
    EXPECT_EQ(actions[1]->toolTip(), QStringLiteral("Decrypt a file"));
    // Each button shows its own half of the strip, the grey made transparent.
    const QImage encrypt = actions[0]->icon().pixmap(16, 16).toImage();
    const QImage decrypt = actions[1]->icon().pixmap(16, 16).toImage();
    EXPECT_EQ(encrypt.pixelColor(5, 6), QColor(0x00, 0x00, 0x80));
    EXPECT_EQ(encrypt.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(decrypt.pixelColor(0, 0), QColor(0x00, 0x80, 0x00));
    EXPECT_EQ(decrypt.pixelColor(1, 0).alpha(), 0);

    seen.clear();
    QTest::mouseClick(toolBar->widgetForAction(actions[1]), Qt::LeftButton);
    QTest::mouseClick(toolBar->widgetForAction(actions[0]), Qt::LeftButton);
    auto *help = toolBar->findChild<QToolButton *>(QStringLiteral("nocturo.help"));
    auto *ok = toolBar->findChild<QToolButton *>(QStringLiteral("nocturo.ok"));
    ASSERT_NE(help, nullptr);
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(help, Qt::LeftButton);
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_EQ(Messages(), (std::vector<std::uint32_t>{plat::kMsgCommand, plat::kMsgCommand,
                                                      plat::kMsgHelp, plat::kMsgClose}));
    EXPECT_EQ(seen[0].wparam, 102u);
    EXPECT_EQ(seen[1].wparam, 101u);
    // A command from the bar names a control, unlike the start command.
    EXPECT_EQ(seen[0].lparam, static_cast<std::intptr_t>(bar));
    EXPECT_NE(seen[0].lparam, 0);
}

// The program's two padlocks: their own drawing on a screen that scales,
// and different enough at 16 pixels to be told apart.
TEST_F(WindowTest, ProgramBarImagesAreSharpAtTwiceTheSizeAndUnlikeEachOther) {
    const Window window = Create();
    const Window bar = desktop.CreateCommandBar(&noc::ProgramModule, window, 1000);
    ASSERT_EQ(desktop.AddBarBitmap(bar, &noc::ProgramModule, noc::kBitmapPadlocks, 2, 0, 0), 0);
    const plat::BarButton buttons[] = {
        {0, 101, plat::kButtonEnabled, plat::kButtonPlain, 0, 0},
        {1, 102, plat::kButtonEnabled, plat::kButtonPlain, 0, 0},
    };
    ASSERT_TRUE(desktop.AddBarButtons(bar, 2, buttons));
    const QList<QAction *> actions = qobject_cast<QToolBar *>(desktop.Widget(bar))->actions();
    for (QAction *action : actions.mid(0, 2)) {
        const QPixmap sharp = action->icon().pixmap(QSize(16, 16), 2.0);
        EXPECT_EQ(sharp.size(), QSize(32, 32));
        // Not the small image blown up: somewhere a 2 x 2 block is not one colour.
        const QImage image = sharp.toImage();
        const QImage blown = action->icon().pixmap(QSize(16, 16), 1.0).toImage().scaled(32, 32);
        EXPECT_NE(image.convertToFormat(QImage::Format_ARGB32),
                  blown.convertToFormat(QImage::Format_ARGB32));
    }
    const QImage closed = actions[0]->icon().pixmap(QSize(16, 16), 1.0).toImage();
    const QImage open = actions[1]->icon().pixmap(QSize(16, 16), 1.0).toImage();
    int differing = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            differing += closed.pixel(x, y) != open.pixel(x, y) ? 1 : 0;
    EXPECT_GE(differing, 24);
}

TEST_F(WindowTest, DisabledBarButtonSendsNothing) {
    const Window window = Create();
    const Window bar = desktop.CreateCommandBar(qttest::TestModule(), window, 1000);
    (void)desktop.AddBarBitmap(bar, qttest::TestModule(), qttest::kBitmapStrip, 2, 0, 0);
    const plat::BarButton button{0, 101, 0, plat::kButtonPlain, 0, 0};
    ASSERT_TRUE(desktop.AddBarButtons(bar, 1, &button));
    auto *toolBar = qobject_cast<QToolBar *>(desktop.Widget(bar));
    seen.clear();
    QTest::mouseClick(toolBar->widgetForAction(toolBar->actions().at(0)), Qt::LeftButton);
    EXPECT_TRUE(seen.empty());
    // A bar needs a window to sit in, and bitmaps must exist.
    EXPECT_EQ(desktop.CreateCommandBar(qttest::TestModule(), Window::None, 1000), Window::None);
    EXPECT_EQ(desktop.AddBarBitmap(bar, qttest::TestModule(), 999, 2, 0, 0), -1);
}

TEST_F(WindowTest, LoadTextCopiesWithinTheCapacityAndTerminates) {
    struct Row {
        unsigned id;
        std::size_t capacity;
        std::size_t copied;
        std::u16string text;
    };
    const Row rows[] = {
        {qttest::kStringName, 256, 12, u"Nocturo test"},
        {qttest::kStringName, 5, 4, u"Noct"},
        {qttest::kStringName, 1, 0, u""},
        {999, 256, 0, u""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.capacity);
        char16_t buffer[256];
        buffer[0] = u'x';
        EXPECT_EQ(desktop.LoadText(qttest::TestModule(), row.id, buffer, row.capacity), row.copied);
        EXPECT_EQ(std::u16string(buffer), row.text);
    }
}

// The help page in a scratch folder, where the desktop looks first.
class HelpPage {
  public:
    HelpPage() {
        QFile page(Path());
        if (page.open(QIODevice::WriteOnly))
            page.write("<html><head><title>Test help</title></head>"
                       "<body><p>What the page says.</p></body></html>");
    }
    QString Path() const { return folder_.filePath(QStringLiteral("Nocturo.htm")); }
    std::string Folder() const { return folder_.path().toStdString(); }

  private:
    QTemporaryDir folder_;
};

// The help windows of ours on show.
std::vector<QDialog *> HelpWindows() {
    std::vector<QDialog *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("nocturo.help") && widget->isVisible())
            found.push_back(qobject_cast<QDialog *>(widget));
    }
    return found;
}

// Waits up to ms for the help window; the windows on show then.
std::vector<QDialog *> HelpWindowsAfter(int ms) {
    for (int waited = 0; waited < ms && HelpWindows().empty(); waited += 10)
        QTest::qWait(10);
    return HelpWindows();
}

void CloseHelpWindows() {
    for (QDialog *window : HelpWindows())
        window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(WindowTest, HelpViewerOpensTheProgramsOwnPageOnly) {
    const HelpPage page;
    plat::qt::DesktopOptions options = Options();
    options.helpDirectory = page.Folder();
    QtDesktop withHelp(options);
    qttest::FakeXdgOpen viewer("printf '%s' \"$1\" >> \"$HERE/opened\"");
    QFile opened(viewer.Path(QStringLiteral("opened")));

    EXPECT_TRUE(withHelp.StartProgram(u"peghelp", u"Nocturo.htm"));
    for (int i = 0; i < 200 && !opened.exists(); ++i)
        QTest::qWait(10);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(opened.readAll()), page.Path());
    opened.close();

    EXPECT_FALSE(withHelp.StartProgram(u"peghelp", u"Missing.htm"));
    EXPECT_FALSE(withHelp.StartProgram(u"peghelp", u"../Nocturo.htm"));
    EXPECT_FALSE(withHelp.StartProgram(u"peghelp", u""));
    QTest::qWait(200);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(opened.readAll()), page.Path()) << "one page opened, once";
    EXPECT_TRUE(HelpWindows().empty()) << "the viewer showed it";
}

// No browser, or one that fails, and the page shows in a window of the
// program's own, titled as the page is, the rest of the program usable.
TEST_F(WindowTest, HelpShowsInAWindowOfItsOwnWhenNothingElseShowsIt) {
    struct Case {
        const char *what;
        std::string viewer; // xdg-open's body; empty: there is no xdg-open
    };
    const Case cases[] = {
        {"no program for pages", "echo 'xdg-open: no method available' >&2; exit 3"},
        {"the program found fails a moment later", "sleep 0.3; exit 4"},
        {"no xdg-open", ""},
    };
    const HelpPage page;
    plat::qt::DesktopOptions options = Options();
    options.helpDirectory = page.Folder();
    QtDesktop withHelp(options);
    for (const Case &one : cases) {
        SCOPED_TRACE(one.what);
        QTemporaryDir empty;
        const QByteArray path = qgetenv("PATH");
        std::optional<qttest::FakeXdgOpen> viewer;
        if (one.viewer.empty())
            qputenv("PATH", empty.path().toLocal8Bit());
        else
            viewer.emplace(one.viewer);
        EXPECT_TRUE(withHelp.StartProgram(u"peghelp", u"Nocturo.htm"));
        const std::vector<QDialog *> shown = HelpWindowsAfter(5000);
        viewer.reset();
        qputenv("PATH", path);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0]->windowTitle(), QStringLiteral("Test help"));
        EXPECT_FALSE(shown[0]->isModal()) << "the program is used while the page is read";
        auto *browser = shown[0]->findChild<QTextBrowser *>();
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(browser->toPlainText(), QStringLiteral("What the page says."));
        // Asked again, the same window comes forward.
        EXPECT_TRUE(withHelp.StartProgram(u"peghelp", u"Nocturo.htm"));
        EXPECT_EQ(HelpWindowsAfter(0).size(), 1u);
        QTest::keyClick(browser, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(HelpWindows().empty()) << "Escape closes it";
        CloseHelpWindows();
    }
}

TEST_F(WindowTest, HelpPageOfTheBuildTreeIsFoundBesideThePrograms) {
    // bin/../share/nocturo, as after an install into a prefix.
    qttest::FakeXdgOpen viewer("printf '%s' \"$1\" > \"$HERE/opened\"");
    QFile opened(viewer.Path(QStringLiteral("opened")));
    EXPECT_TRUE(desktop.StartProgram(u"peghelp", u"Nocturo.htm"));
    for (int i = 0; i < 200 && !opened.exists(); ++i)
        QTest::qWait(10);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(opened.readAll()),
              QDir::cleanPath(QCoreApplication::applicationDirPath() +
                              QStringLiteral("/../share/nocturo/Nocturo.htm")));
}

TEST_F(WindowTest, OtherProgramsStartWithTheirArgumentsAndNoShell) {
    QTemporaryDir scratch;
    const QString marker = scratch.filePath(QStringLiteral("a b; touch pwned"));
    const std::u16string line = u"\"" + marker.toStdU16String() + u"\"";
    EXPECT_TRUE(desktop.StartProgram(u"touch", line.c_str()));
    for (int i = 0; i < 200 && !QFile::exists(marker); ++i)
        QTest::qWait(10);
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
    EXPECT_FALSE(desktop.StartProgram(u"/nonexistent/program", u""));
}

TEST_F(WindowTest, TheDesktopHasNoInputPanel) {
    plat::SipInfo info{};
    info.size = sizeof info;
    EXPECT_FALSE(desktop.SipQuery(plat::kSipQueryInfo, &info));
    EXPECT_EQ(desktop.StartupShowState(), plat::kShowDefault);
}

} // namespace
