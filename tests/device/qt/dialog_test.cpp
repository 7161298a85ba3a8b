// SPDX-License-Identifier: MIT
// Modal dialogs built from a template: controls, geometry, tab order, the
// masked edit box, and which keys end the dialog.
#include <QAction>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nocturo/qt.h"
#include "qt_helpers.h"
#include "test_module.h"

#include "nocturo/shell.h"

namespace {

using plat::Window;
using plat::qt::QtDesktop;

// What the dialog procedure saw; a procedure is a plain function, so the
// record is global and reset by each test.
struct DialogLog {
    QtDesktop *desktop = nullptr;
    std::vector<std::uint32_t> commands;
    std::vector<std::intptr_t> commandControls;
    Window dialog = Window::None;
    std::intptr_t initParameter = 0;
    std::u16string typed;
    int endOn = 1003; // the command that ends the dialog, as the program's "Validate"
};
DialogLog log;

std::intptr_t RecordingProc(Window dialog, std::uint32_t message, std::uintptr_t wparam,
                            std::intptr_t lparam) {
    if (message == plat::kMsgInitDialog) {
        log.dialog = dialog;
        log.initParameter = lparam;
        (void)log.desktop->SetFocus(log.desktop->DialogItem(dialog, 1002));
        return 0;
    }
    if (message == plat::kMsgCommand) {
        const auto id = static_cast<std::uint32_t>(wparam & 0xffff);
        log.commands.push_back(id);
        log.commandControls.push_back(lparam);
        if (static_cast<int>(id) == log.endOn) {
            char16_t text[128];
            const std::size_t length =
                log.desktop->GetText(log.desktop->DialogItem(dialog, 1002), text, 128);
            log.typed.assign(text, length);
            (void)log.desktop->EndDialog(dialog, 77);
        }
        return 1;
    }
    return 0;
}

class DialogTest : public testing::TestWithParam<const plat::Module *> {
  protected:
    void SetUp() override {
        log = DialogLog{};
        log.desktop = &desktop;
    }
    QtDesktop desktop;
};

int ToPixelsX(int units, int baseX) {
    return (units * baseX + 2) / 4;
}
int ToPixelsY(int units, int baseY) {
    return (units * baseY + 4) / 8;
}

TEST_P(DialogTest, PasswordTemplateGivesItsControlsGeometryAndTabOrder) {
    struct Expected {
        int id;
        const char *kind;
        QString text;
        int x, y, w, h;
    };
    const Expected expected[] = {
        {1002, "QLineEdit", QString(), 10, 10, 100, 11},
        {1003, "QPushButton", QStringLiteral("Validate"), 5, 27, 45, 15},
        {1004, "QPushButton", QStringLiteral("Cancel"), 71, 27, 45, 15},
        {1005, "QGroupBox", QString(), 5, 0, 110, 25},
    };
    bool checked = false;
    qttest::WhenModal([&](QWidget *modal) {
        const QFont font = modal->font();
        EXPECT_EQ(font.pointSize(), 8);
        EXPECT_EQ(font.family(), QApplication::font().family());
        const QFontMetrics metrics(font);
        const int baseX = (metrics.horizontalAdvance(QStringLiteral(
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                               26 +
                           1) /
                          2;
        const int baseY = metrics.height();
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("Enter password"));
        EXPECT_EQ(modal->size(), QSize(ToPixelsX(122, baseX), ToPixelsY(45, baseY)));
        EXPECT_TRUE(modal->windowFlags().testFlag(Qt::WindowCloseButtonHint));

        for (const Expected &item : expected) {
            SCOPED_TRACE(item.id);
            QWidget *widget = desktop.Widget(desktop.DialogItem(log.dialog, item.id));
            ASSERT_NE(widget, nullptr);
            EXPECT_EQ(widget->parentWidget(), modal);
            EXPECT_STREQ(widget->metaObject()->className(), item.kind);
            EXPECT_EQ(widget->geometry(),
                      QRect(ToPixelsX(item.x, baseX), ToPixelsY(item.y, baseY),
                            ToPixelsX(item.w, baseX), ToPixelsY(item.h, baseY)));
            if (auto *button = qobject_cast<QPushButton *>(widget)) {
                EXPECT_EQ(button->text(), item.text);
                EXPECT_FALSE(button->isDefault());
                EXPECT_FALSE(button->autoDefault());
            }
        }
        EXPECT_EQ(desktop.DialogItem(log.dialog, 999), Window::None);

        auto *edit =
            qobject_cast<QLineEdit *>(desktop.Widget(desktop.DialogItem(log.dialog, 1002)));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(edit->hasFrame());
        // The focus the procedure gave at start, once the window is active.
        EXPECT_EQ(modal->focusWidget(), edit);
        ASSERT_TRUE(QTest::qWaitForWindowActive(modal));
        EXPECT_EQ(QApplication::focusWidget(), edit);

        // Tab walks the template's order and skips the group box.
        std::vector<int> order;
        for (int i = 0; i < 4; ++i) {
            order.push_back(desktop.Widget(desktop.DialogItem(log.dialog, 1002)) ==
                                    QApplication::focusWidget()
                                ? 1002
                            : desktop.Widget(desktop.DialogItem(log.dialog, 1003)) ==
                                    QApplication::focusWidget()
                                ? 1003
                            : desktop.Widget(desktop.DialogItem(log.dialog, 1004)) ==
                                    QApplication::focusWidget()
                                ? 1004
                                : 0);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_EQ(order, (std::vector<int>{1002, 1003, 1004, 1002}));

        // The group box is drawn beneath the controls it frames.
        const QObjectList &stack = modal->children();
        const auto position = [&](int id) {
            return stack.indexOf(desktop.Widget(desktop.DialogItem(log.dialog, id)));
        };
        EXPECT_LT(position(1005), position(1002));
        EXPECT_LT(position(1005), position(1003));
        checked = true;
        QTest::mouseClick(desktop.Widget(desktop.DialogItem(log.dialog, 1003)), Qt::LeftButton);
    });
    EXPECT_EQ(desktop.RunDialog(GetParam(), 107, Window::None, RecordingProc, 42), 77);
    EXPECT_TRUE(checked);
    EXPECT_EQ(log.initParameter, 42);
}

TEST_P(DialogTest, TypedTextIsMaskedAndReadBackAfterValidate) {
    qttest::WhenModal([&](QWidget *) {
        auto *edit =
            qobject_cast<QLineEdit *>(desktop.Widget(desktop.DialogItem(log.dialog, 1002)));
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, QStringLiteral("s3cr"));
        // Beyond ASCII, as a keyboard layout would deliver it.
        QKeyEvent accented(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("\u00e9"));
        QApplication::sendEvent(edit, &accented);
        QTest::keyClicks(edit, QStringLiteral("t"));
        const QChar mask(
            edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit));
        EXPECT_EQ(edit->displayText(), QString(6, mask));
        QTest::mouseClick(desktop.Widget(desktop.DialogItem(log.dialog, 1003)), Qt::LeftButton);
    });
    EXPECT_EQ(desktop.RunDialog(GetParam(), 107, Window::None, RecordingProc, 0), 77);
    EXPECT_EQ(log.typed, u"s3cr\u00e9t");
}

bool AllZero(const QString &text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() == 0; });
}

QAction *PasswordAction(QLineEdit *edit, const char *name) {
    for (QAction *action : edit->actions())
        if (action->objectName() == QLatin1String(name))
            return action;
    return nullptr;
}

// The eye shows what was typed and hides it again. Each copy Qt drew of it
// is overwritten once the box has let go of it.
TEST_P(DialogTest, TheEyeShowsThePasswordAndNoCopyOfItIsLeft) {
    QString drawn;     // what the box drew, before a key replaced it
    QString lastDrawn; // what it drew before it hid the password again
    QString held;      // the box's own text, as the dialog goes
    bool checked = false;
    qttest::WhenModal([&](QWidget *) {
        auto *edit =
            qobject_cast<QLineEdit *>(desktop.Widget(desktop.DialogItem(log.dialog, 1002)));
        ASSERT_NE(edit, nullptr);
        QAction *eye = PasswordAction(edit, "nocturo.reveal");
        ASSERT_NE(eye, nullptr);
        EXPECT_EQ(eye->toolTip(), QStringLiteral("Show the password"));
        QTest::keyClicks(edit, QStringLiteral("s3cret"));
        eye->trigger();
        EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(edit->displayText(), QStringLiteral("s3cret"));
        EXPECT_EQ(eye->toolTip(), QStringLiteral("Hide the password"));
        drawn = edit->displayText();
        QTest::keyClicks(edit, QStringLiteral("x"));
        EXPECT_EQ(edit->displayText(), QStringLiteral("s3cretx"));
        EXPECT_TRUE(AllZero(drawn)) << "the copy drawn before the key";
        lastDrawn = edit->displayText();
        eye->trigger();
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(AllZero(lastDrawn)) << "the copy drawn before it was hidden";
        eye->trigger(); // shown as the dialog ends
        checked = true;
        QTest::mouseClick(desktop.Widget(desktop.DialogItem(log.dialog, 1003)), Qt::LeftButton);
    });
    EXPECT_EQ(desktop.RunDialog(GetParam(), 107, Window::None, RecordingProc, 0), 77);
    EXPECT_TRUE(checked);
    EXPECT_EQ(log.typed, u"s3cretx") << "read before it was overwritten";
}

// Without a display server to ask, a letter's case against Shift tells
// whether Caps Lock is on; the mark says so inside the box.
TEST_P(DialogTest, CapsLockIsMarkedFromWhatIsTyped) {
    struct Key {
        char letter;
        Qt::KeyboardModifiers modifiers;
        bool marked;
    };
    const Key keys[] = {
        {'A', Qt::NoModifier, true},     {'a', Qt::NoModifier, false},
        {'A', Qt::ShiftModifier, false}, {'a', Qt::ShiftModifier, true},
        {'7', Qt::NoModifier, true}, // a digit has no case: it leaves the mark as it was
    };
    std::vector<bool> marked;
    qttest::WhenModal([&](QWidget *) {
        auto *edit =
            qobject_cast<QLineEdit *>(desktop.Widget(desktop.DialogItem(log.dialog, 1002)));
        ASSERT_NE(edit, nullptr);
        QAction *mark = PasswordAction(edit, "nocturo.capslock");
        ASSERT_NE(mark, nullptr);
        EXPECT_FALSE(mark->isVisible()) << "nothing typed, nothing known";
        EXPECT_EQ(mark->toolTip(), QStringLiteral("Caps Lock is on"));
        for (const Key &key : keys) {
            if (key.letter == '7')
                QTest::keyClick(edit, 'a', Qt::ShiftModifier);
            QTest::keyClick(edit, key.letter, key.modifiers);
            marked.push_back(mark->isVisible());
        }
        QTest::mouseClick(desktop.Widget(desktop.DialogItem(log.dialog, 1003)), Qt::LeftButton);
    });
    EXPECT_EQ(desktop.RunDialog(GetParam(), 107, Window::None, RecordingProc, 0), 77);
    std::vector<bool> expected;
    for (const Key &key : keys)
        expected.push_back(key.marked);
    EXPECT_EQ(marked, expected);
}

TEST_P(DialogTest, EnterEscapeAndCloseBoxAreCommandsThatDoNotEndTheDialog) {
    std::vector<bool> stillOpen;
    Window cancel = Window::None;
    qttest::WhenModal([&](QWidget *modal) {
        cancel = desktop.DialogItem(log.dialog, 1004);
        QTest::keyClick(modal, Qt::Key_Escape);
        stillOpen.push_back(modal->isVisible());
        QTest::keyClick(desktop.Widget(desktop.DialogItem(log.dialog, 1002)), Qt::Key_Return);
        stillOpen.push_back(modal->isVisible());
        QTest::keyClick(desktop.Widget(desktop.DialogItem(log.dialog, 1002)), Qt::Key_Enter,
                        Qt::KeypadModifier);
        stillOpen.push_back(modal->isVisible());
        modal->close();
        stillOpen.push_back(modal->isVisible());
        // Cancel ends nothing either in this procedure; only 1003 does.
        QTest::mouseClick(desktop.Widget(desktop.DialogItem(log.dialog, 1004)), Qt::LeftButton);
        stillOpen.push_back(modal->isVisible());
        QTest::mouseClick(desktop.Widget(desktop.DialogItem(log.dialog, 1003)), Qt::LeftButton);
    });
    EXPECT_EQ(desktop.RunDialog(GetParam(), 107, Window::None, RecordingProc, 0), 77);
    EXPECT_EQ(stillOpen, (std::vector<bool>{true, true, true, true, true}));
    EXPECT_EQ(log.commands, (std::vector<std::uint32_t>{2, 1, 1, 2, 1004, 1003}));
    // Keys come from no control; a click names its button.
    EXPECT_EQ(log.commandControls[0], 0);
    EXPECT_EQ(log.commandControls[3], 0);
    EXPECT_NE(cancel, Window::None);
    EXPECT_EQ(log.commandControls[4], static_cast<std::intptr_t>(cancel));
}

TEST_P(DialogTest, GroupBoxCaptionIsSetAndReadThroughItsHandle) {
    qttest::WhenModal([&](QWidget *) {
        const Window group = desktop.DialogItem(log.dialog, 1005);
        EXPECT_TRUE(desktop.SetText(group, u"Checking password"));
        auto *box = qobject_cast<QGroupBox *>(desktop.Widget(group));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->title(), QStringLiteral("Checking password"));
        char16_t shortBuffer[6];
        EXPECT_EQ(desktop.GetText(group, shortBuffer, 6), 5u);
        EXPECT_EQ(std::u16string(shortBuffer), u"Check");
        QTest::mouseClick(desktop.Widget(desktop.DialogItem(log.dialog, 1003)), Qt::LeftButton);
    });
    EXPECT_EQ(desktop.RunDialog(GetParam(), 107, Window::None, RecordingProc, 0), 77);
    // The dialog's controls are gone with it.
    EXPECT_EQ(desktop.DialogItem(log.dialog, 1005), Window::None);
    EXPECT_EQ(desktop.Widget(log.dialog), nullptr);
}

std::vector<const plat::Module *> Modules() {
    std::vector<const plat::Module *> modules{qttest::TestModule()};
    modules.push_back(&noc::ProgramModule);
    return modules;
}

INSTANTIATE_TEST_SUITE_P(Modules, DialogTest, testing::ValuesIn(Modules()),
                         [](const testing::TestParamInfo<const plat::Module *> &row) {
                             return row.param == qttest::TestModule() ? std::string("OwnTemplate")
                                                                      : std::string("Program");
                         });

TEST(DialogEdgeTest, UnknownTemplateOrProcedureFailsAtOnce) {
    QtDesktop desktop;
    EXPECT_EQ(desktop.RunDialog(qttest::TestModule(), 999, Window::None, RecordingProc, 0), -1);
    EXPECT_EQ(desktop.RunDialog(qttest::TestModule(), 107, Window::None, nullptr, 0), -1);
}

std::intptr_t EndAtInit(Window dialog, std::uint32_t message, std::uintptr_t, std::intptr_t) {
    if (message == plat::kMsgInitDialog) {
        log.dialog = dialog;
        (void)log.desktop->EndDialog(dialog, 5);
    }
    return 1;
}

TEST(DialogEdgeTest, DialogEndedDuringInitialisationNeverShows) {
    QtDesktop desktop;
    log = DialogLog{};
    log.desktop = &desktop;
    bool shown = false;
    qttest::WhenModal(
        [&](QWidget *modal) {
            shown = true;
            modal->hide();
        },
        300);
    EXPECT_EQ(
        desktop.RunDialog(qttest::TestModule(), qttest::kDialogPlain, Window::None, EndAtInit, 0),
        5);
    QTest::qWait(350);
    EXPECT_FALSE(shown);
}

} // namespace
