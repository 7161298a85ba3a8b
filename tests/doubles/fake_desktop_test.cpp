// SPDX-License-Identifier: MIT
// The scripted Desktop's own promises: a test that leans on it must fail
// when the program runs a dialog it did not expect or leaves one open.

#include <gtest/gtest-spi.h>

#include "nocturo/fake_desktop.h"
#include "nocturo/services.h"
#include "nocturo/shell.h"

namespace {

using plat::fake::Dialog;

constexpr int kEnds = 1003;

// Ends the dialog on 1003 only, after putting "caption" in its group box.
std::intptr_t EndsOn1003(plat::Window dialog, std::uint32_t message, std::uintptr_t wparam,
                         std::intptr_t) {
    plat::Desktop &desktop = plat::DesktopInForce();
    if (message == plat::kMsgInitDialog)
        (void)desktop.SetText(desktop.DialogItem(dialog, 1005), u"caption");
    if (message == plat::kMsgCommand && wparam == kEnds) {
        (void)desktop.EndDialog(dialog, 42);
        return 1;
    }
    return 0;
}

// Runs dialog 107 once under a script holding just step, in a scope of its
// own so that the script's leftovers are reported inside it.
std::intptr_t RunOnce(const Dialog *step) {
    plat::fake::Script script;
    plat::fake::ScriptedDesktop desktop(script);
    plat::Installed installed({nullptr, nullptr, &desktop});
    if (step != nullptr)
        script.Add(*step);
    return desktop.RunDialog(&noc::ProgramModule, 107, plat::Window::None, EndsOn1003, 0);
}

TEST(ScriptedDesktopTest, PlaysAMatchingStep) {
    const Dialog step(u"caption", u"typed", {1, kEnds});
    EXPECT_EQ(RunOnce(&step), 42);
}

TEST(ScriptedDesktopTest, FailsTheTestOnAnythingElse) {
    const Dialog wrongCaption(u"another caption", u"", {kEnds});
    const Dialog leftOpen(u"caption", u"", {1, 2});
    const Dialog pressedAfterTheEnd(u"caption", u"", {kEnds, 2});
    EXPECT_NONFATAL_FAILURE((void)RunOnce(nullptr), "unexpected call: dialog 107");
    EXPECT_NONFATAL_FAILURE((void)RunOnce(&wrongCaption), "dialog started with caption");
    EXPECT_NONFATAL_FAILURE((void)RunOnce(&leftOpen), "still open");
    EXPECT_NONFATAL_FAILURE((void)RunOnce(&pressedAfterTheEnd), "ended before control 2");
}

TEST(ScriptedDesktopTest, AnExpectedDialogNeverRunFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(
        {
            plat::fake::Script script;
            script.Add(Dialog(u"caption", u"", {kEnds}));
        },
        "step never reached");
}

} // namespace
