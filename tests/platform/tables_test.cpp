// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <thread>

#include "nocturo/platform.h"

namespace {

// Distinct addresses are all the tables need to be here; nothing calls them.
plat::Files *const kFiles = reinterpret_cast<plat::Files *>(0x1000);
plat::Ui *const kUi = reinterpret_cast<plat::Ui *>(0x2000);
plat::Desktop *const kDesktop = reinterpret_cast<plat::Desktop *>(0x3000);

TEST(Tables, InstallReplacesOnlyWhatItIsGivenAndRestorePutsBackExactly) {
    const plat::Platform before = plat::Restore(plat::Platform{nullptr, nullptr, nullptr});
    const plat::Platform empty = plat::Install(plat::Platform{kFiles, nullptr, kDesktop});
    EXPECT_EQ(empty.files, nullptr);
    EXPECT_EQ(empty.desktop, nullptr);

    const plat::Platform first = plat::Install(plat::Platform{nullptr, kUi, nullptr});
    EXPECT_EQ(first.files, kFiles);
    EXPECT_EQ(first.ui, nullptr);
    EXPECT_EQ(plat::Current().files, kFiles) << "null leaves the table in force";
    EXPECT_EQ(plat::Current().ui, kUi);
    EXPECT_EQ(&plat::ui(), kUi);

    (void)plat::Restore(empty);
    EXPECT_EQ(plat::Current().files, nullptr);
    EXPECT_EQ(plat::Current().ui, nullptr);
    EXPECT_EQ(plat::Current().desktop, nullptr);
    (void)plat::Restore(before);
}

TEST(Tables, ATablePutInForceForOneThreadServesThatThreadAlone) {
    const plat::Platform before = plat::Restore(plat::Platform{kFiles, kUi, nullptr});
    plat::Ui *const mine = reinterpret_cast<plat::Ui *>(0x4000);
    plat::Ui *seenByWorker = nullptr;
    plat::Files *filesOfWorker = nullptr;
    std::thread worker([&] {
        const plat::Platform previous =
            plat::InstallForThread(plat::Platform{nullptr, mine, nullptr});
        EXPECT_EQ(previous.ui, nullptr);
        seenByWorker = &plat::ui();
        filesOfWorker = &plat::files();
        (void)plat::InstallForThread(previous);
        EXPECT_EQ(&plat::ui(), kUi) << "put back, the process's table serves again";
    });
    worker.join();
    EXPECT_EQ(seenByWorker, mine);
    EXPECT_EQ(filesOfWorker, kFiles) << "a null member leaves the process's table";
    EXPECT_EQ(&plat::ui(), kUi) << "other threads keep the process's table";
    EXPECT_EQ(plat::Current().ui, kUi);
    (void)plat::Restore(before);
}

TEST(TablesDeathTest, CallingATableNobodyInstalledSaysWhich) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const plat::Platform before = plat::Restore(plat::Platform{nullptr, nullptr, nullptr});
    EXPECT_DEATH((void)plat::files(), "no Files table installed");
    EXPECT_DEATH((void)plat::desktop(), "no Desktop table installed");
    (void)plat::Restore(before);
}

} // namespace
