// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <thread>

#include "nocturo/codepage.h"
#include "nocturo/desktop.h"
#include "nocturo/files.h"
#include "nocturo/filetypes.h"
#include "nocturo/lanes.h"
#include "nocturo/services.h"

namespace {

// Distinct addresses are all the tables need to be here; nothing calls them.
plat::Files *const kFiles = reinterpret_cast<plat::Files *>(0x1000);
plat::Ui *const kUi = reinterpret_cast<plat::Ui *>(0x2000);
plat::Desktop *const kDesktop = reinterpret_cast<plat::Desktop *>(0x3000);
plat::Lanes *const kLanes = reinterpret_cast<plat::Lanes *>(0x5000);

TEST(Tables, InstallReplacesOnlyWhatItIsGivenAndTheGuardPutsBackExactly) {
    const plat::Services before = plat::ProcessServices();
    {
        const plat::Installed outer(plat::Services{kFiles, nullptr, kDesktop});
        {
            const plat::Installed inner(plat::Services{.ui = kUi, .lanes = kLanes});
            EXPECT_EQ(plat::ProcessServices().files, kFiles) << "null leaves the table in force";
            EXPECT_EQ(&plat::UiInForce(), kUi);
            EXPECT_EQ(&plat::LanesInForce(), kLanes);
        }
        EXPECT_EQ(plat::ProcessServices().ui, before.ui) << "put back, nulls included";
        EXPECT_EQ(plat::ProcessServices().lanes, before.lanes);
        EXPECT_EQ(plat::ProcessServices().desktop, kDesktop);
    }
    EXPECT_EQ(plat::ProcessServices().files, before.files);
    EXPECT_EQ(plat::ProcessServices().desktop, before.desktop);
}

TEST(Tables, EveryTableWithADefaultServesItUntilOneIsInstalled) {
    ASSERT_EQ(plat::ProcessServices().lanes, nullptr) << "a test left its tables installed";
    EXPECT_EQ(&plat::CodePagesInForce(), &plat::NoCodePages());
    EXPECT_EQ(&plat::FileTypesInForce(), &plat::UnknowingFileTypes());
    EXPECT_EQ(&plat::LanesInForce(), &plat::InlineLanes());
    const plat::Installed lanes(plat::Services{.lanes = kLanes});
    EXPECT_EQ(&plat::LanesInForce(), kLanes);
}

TEST(Tables, ATablePutInForceForOneThreadServesThatThreadAlone) {
    const plat::Installed before(plat::Services{kFiles, kUi});
    plat::Ui *const mine = reinterpret_cast<plat::Ui *>(0x4000);
    plat::Ui *seenByWorker = nullptr;
    plat::Files *filesOfWorker = nullptr;
    std::thread worker([&] {
        {
            const plat::Installed own(plat::Services{.ui = mine}, plat::Installed::Scope::Thread);
            seenByWorker = &plat::UiInForce();
            filesOfWorker = &plat::FilesInForce();
        }
        EXPECT_EQ(&plat::UiInForce(), kUi) << "put back, the process's table serves again";
    });
    worker.join();
    EXPECT_EQ(seenByWorker, mine);
    EXPECT_EQ(filesOfWorker, kFiles) << "a null member leaves the process's table";
    EXPECT_EQ(&plat::UiInForce(), kUi) << "other threads keep the process's table";
    EXPECT_EQ(plat::ProcessServices().ui, kUi);
}

TEST(TablesDeathTest, CallingATableNobodyInstalledSaysWhich) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(plat::ProcessServices().files, nullptr) << "a test left a Files table installed";
    EXPECT_DEATH((void)plat::FilesInForce(), "no Files table installed");
    EXPECT_DEATH((void)plat::DesktopInForce(), "no Desktop table installed");
}

} // namespace
