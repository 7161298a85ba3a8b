// SPDX-License-Identifier: MIT
// The rules of the shared window table and message queue, run through the
// scripted Desktop, which adds nothing to them but a record of the calls.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "nocturo/fake_desktop.h"

namespace {

using plat::Message;
using plat::Window;

constexpr std::uint32_t kMsgPing = 100;
constexpr std::uint32_t kMsgNested = 101;
constexpr std::uint32_t kMsgDeliverInside = 102;

struct Seen {
    Window window;
    std::uint32_t message;
    std::uintptr_t wparam;
    std::u16string text; // MessageText() while it was handled
    bool hadText;
};

std::vector<Seen> seen;
plat::WindowTable *table = nullptr;

std::intptr_t Recording(Window window, std::uint32_t message, std::uintptr_t wparam,
                        std::intptr_t lparam) {
    const char16_t *text = table->MessageText();
    seen.push_back({window, message, wparam, text ? text : u"", text != nullptr});
    if (message == kMsgNested) {
        (void)table->Send(window, kMsgPing, 1, 0, u"inner");
        const char16_t *after = table->MessageText();
        seen.push_back({window, kMsgNested, 2, after ? after : u"", after != nullptr});
    }
    if (message == kMsgDeliverInside) {
        const Message queued{window, kMsgPing, 3, 0};
        (void)table->DeliverMessage(&queued);
    }
    return message == plat::kMsgCreate || lparam != 0 ? 0 : 7;
}

// The handle a refused window had while its creation ran.
Window refusedHandle = Window::None;

std::intptr_t Refusing(Window window, std::uint32_t message, std::uintptr_t, std::intptr_t) {
    if (message != plat::kMsgCreate)
        return 0;
    refusedHandle = window;
    return -1;
}

class WindowTableTest : public ::testing::Test {
  protected:
    WindowTableTest() {
        seen.clear();
        table = &desktop;
    }
    ~WindowTableTest() override { table = nullptr; }

    Window Make(const char16_t *className, plat::WindowProc procedure) {
        plat::WindowClass windowClass{};
        windowClass.procedure = procedure;
        windowClass.className = className;
        (void)desktop.AddClass(windowClass);
        plat::CreateRequest request{};
        request.className = className;
        return desktop.MakeWindow(request);
    }

    // Everything NextMessage gives until the quit message, which ends it.
    std::vector<Message> Drain() {
        std::vector<Message> got;
        Message message{};
        while (desktop.NextMessage(&message) > 0)
            got.push_back(message);
        got.push_back(message);
        return got;
    }

    plat::fake::Script script;
    plat::fake::ScriptedDesktop desktop{script};
};

TEST_F(WindowTableTest, ClassesAreRegisteredOnceWithANameAndAProcedure) {
    plat::WindowClass windowClass{};
    windowClass.procedure = Recording;
    windowClass.className = u"Nocturo 1.0";
    EXPECT_TRUE(desktop.AddClass(windowClass));
    EXPECT_FALSE(desktop.AddClass(windowClass));
    plat::WindowClass noProcedure{};
    noProcedure.className = u"Other";
    EXPECT_FALSE(desktop.AddClass(noProcedure));
    for (const char16_t *name : {static_cast<const char16_t *>(nullptr), u""}) {
        plat::WindowClass unnamed{};
        unnamed.procedure = Recording;
        unnamed.className = name;
        EXPECT_FALSE(desktop.AddClass(unnamed));
    }
    plat::CreateRequest request{};
    request.className = u"Other";
    EXPECT_EQ(desktop.MakeWindow(request), Window::None);
}

TEST_F(WindowTableTest, AWindowItsProcedureRefusesIsGoneAndItsHandleNeverComesBack) {
    refusedHandle = Window::None;
    EXPECT_EQ(Make(u"Refusing", Refusing), Window::None);
    ASSERT_NE(refusedHandle, Window::None);
    EXPECT_EQ(desktop.Entry(refusedHandle), nullptr);
    EXPECT_EQ(desktop.FindByClass(u"Refusing"), Window::None);
    EXPECT_EQ(desktop.MainWindow(), Window::None);

    const Window window = Make(u"Nocturo 1.0", Recording);
    ASSERT_NE(window, Window::None);
    EXPECT_NE(window, refusedHandle);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].message, plat::kMsgCreate);
    EXPECT_EQ(seen[0].window, window);
    EXPECT_EQ(desktop.FindByClass(u"Nocturo 1.0"), window);
    EXPECT_EQ(desktop.MainWindow(), window);
}

// Posting: to a window of this process and to no window it queues; to a
// handle that is not (or no longer) a window, or to another process's
// window, it fails and nothing is queued.
struct PostCase {
    friend void PrintTo(const PostCase &row, std::ostream *out) { *out << row.name; }
    const char *name;
    enum Target { Own, NoWindow, Bar, Unknown, Foreign, Refused } target;
    bool posted;
    std::size_t delivered; // to the procedure, when the message is dispatched
};

class PostTest : public WindowTableTest, public ::testing::WithParamInterface<PostCase> {};

TEST_P(PostTest, QueuesOnlyForAWindowThatExistsHereOrForNone) {
    const PostCase &c = GetParam();
    const Window own = Make(u"Nocturo 1.0", Recording);
    (void)Make(u"Refusing", Refusing);
    const Window targets[] = {
        own,
        Window::None,
        desktop.CreateCommandBar(nullptr, own, 1000),
        static_cast<Window>(0x77),
        desktop.AddForeignWindow(u"Nocturo 1.0", u"Nocturo 1.2"),
        refusedHandle,
    };
    const Window target = targets[c.target];
    seen.clear();
    EXPECT_EQ(desktop.Post(target, kMsgPing, 5, 0), c.posted);
    desktop.PostQuit(0);

    const std::vector<Message> got = Drain();
    ASSERT_EQ(got.size(), c.posted ? 2u : 1u);
    if (c.posted) {
        EXPECT_EQ(got[0].window, target);
        EXPECT_EQ(got[0].message, kMsgPing);
        (void)desktop.DeliverMessage(&got[0]);
    }
    EXPECT_EQ(seen.size(), c.delivered);
    EXPECT_EQ(got.back().message, plat::kMsgQuit);
    EXPECT_TRUE(desktop.foreignSends.empty());
}

INSTANTIATE_TEST_SUITE_P(Targets, PostTest,
                         ::testing::Values(PostCase{"Own", PostCase::Own, true, 1},
                                           PostCase{"NoWindow", PostCase::NoWindow, true, 0},
                                           // A bar has no procedure: queued, handled by nobody.
                                           PostCase{"Bar", PostCase::Bar, true, 0},
                                           PostCase{"Unknown", PostCase::Unknown, false, 0},
                                           PostCase{"Foreign", PostCase::Foreign, false, 0},
                                           PostCase{"Refused", PostCase::Refused, false, 0}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(WindowTableTest, QueuedMessagesComeInOrderAndTheQuitOnlyOnceTheQueueHasDrained) {
    const Window window = Make(u"Nocturo 1.0", Recording);
    ASSERT_TRUE(desktop.Post(window, kMsgPing, 1, 0));
    desktop.PostQuit(3);
    ASSERT_TRUE(desktop.Post(window, kMsgPing, 2, 0));
    desktop.PostQuit(5); // the last code given is the one the quit carries

    const std::vector<Message> got = Drain();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].wparam, 1u);
    EXPECT_EQ(got[1].wparam, 2u);
    EXPECT_EQ(got[2].message, plat::kMsgQuit);
    EXPECT_EQ(got[2].window, Window::None);
    EXPECT_EQ(got[2].wparam, 5u);
}

TEST_F(WindowTableTest, SendCarriesItsTextOnlyWhileItsMessageIsHandled) {
    const Window window = Make(u"Nocturo 1.0", Recording);
    seen.clear();
    EXPECT_EQ(desktop.Send(window, kMsgNested, 0, 0, u"outer"), 7);
    EXPECT_EQ(desktop.Send(window, kMsgDeliverInside, 0, 0, u"outer"), 7);
    EXPECT_EQ(desktop.Send(static_cast<Window>(0x77), kMsgPing, 0, 0, u"lost"), 0);

    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].text, u"outer"); // the nested send's sender
    EXPECT_EQ(seen[1].text, u"inner"); // the nested message
    EXPECT_EQ(seen[2].text, u"outer") << "the outer text is back after the inner send";
    EXPECT_EQ(seen[3].text, u"outer");
    EXPECT_FALSE(seen[4].hadText) << "a queued message carries no text";
    EXPECT_EQ(seen[4].wparam, 3u);
    EXPECT_EQ(desktop.MessageText(), nullptr);
}

// TranslateMessage posts a character message for the key-down of a key
// that types one, to the key's window, and nothing for anything else.
struct TranslateCase {
    friend void PrintTo(const TranslateCase &row, std::ostream *out) { *out << row.name; }
    const char *name;
    std::uint32_t message;
    std::intptr_t character;
    bool toWindow;
    bool posts;
};

class TranslateTest : public WindowTableTest,
                      public ::testing::WithParamInterface<TranslateCase> {};

TEST_P(TranslateTest, PostsACharacterForACharacterKeyOnly) {
    const TranslateCase &c = GetParam();
    const Window window = Make(u"Nocturo 1.0", Recording);
    const Window target = c.toWindow ? window : Window::None;
    const Message key{target, c.message, 0x41, c.character};
    desktop.TranslateMessage(&key);
    desktop.PostQuit(0);

    const std::vector<Message> got = Drain();
    ASSERT_EQ(got.size(), c.posts ? 2u : 1u);
    if (c.posts) {
        EXPECT_EQ(got[0].window, target);
        EXPECT_EQ(got[0].message, plat::kMsgChar);
        EXPECT_EQ(got[0].wparam, static_cast<std::uintptr_t>(c.character));
        EXPECT_EQ(got[0].lparam, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TranslateTest,
    ::testing::Values(TranslateCase{"CharacterKey", plat::kMsgKeyDown, u'a', true, true},
                      TranslateCase{"NonAscii", plat::kMsgKeyDown, u'\u00e9', true, true},
                      TranslateCase{"ToNoWindow", plat::kMsgKeyDown, u'a', false, true},
                      TranslateCase{"KeyWithoutCharacter", plat::kMsgKeyDown, 0, true, false},
                      TranslateCase{"CharacterMessage", plat::kMsgChar, u'a', true, false},
                      TranslateCase{"OtherMessage", plat::kMsgCommand, u'a', true, false}),
    [](const auto &row) { return std::string(row.param.name); });

} // namespace
