// SPDX-License-Identifier: MIT
// The plausibility check on real files: the corpus that make_corpus.py makes
// from what the machine's packages install, each file sealed in a container
// and opened with its password and with a wrong one.
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <set>

#include "job_fixture.h"
#include "nocturo/container.h"
#include "nocturo/filetypes.h"
#include "nocturo/plausibility.h"
#include "nocturo/services.h"
#include "nocturo/system.h"

namespace {

namespace fs = jobtest::fs;

const char *Name(noc::Verdict verdict) {
    switch (verdict) {
    case noc::Verdict::LooksRight:
        return "looks right";
    case noc::Verdict::LooksWrong:
        return "looks wrong";
    default:
        return "cannot tell";
    }
}

TEST(Corpus, RightPasswordsNeverLookWrongAndWrongOnesAreCaught) {
    const char *folder = std::getenv("NOCTURO_CORPUS_DIR");
    ASSERT_NE(folder, nullptr) << "NOCTURO_CORPUS_DIR names the corpus";
    const fs::path scratch = nativefs::NewScratchFolder();
    ASSERT_FALSE(scratch.empty());
    // The machine's own tables, as the programs install them.
    const plat::Installed files{plat::Services{.files = &nativefs::RealFiles()}};
    const plat::Installed database{plat::Services{.fileTypes = plat::MachineServices().fileTypes}};

    std::map<noc::Verdict, int> right, wrong;
    std::set<std::string> types;
    std::vector<std::string> alarms, missed;
    int count = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        const std::u16string stored = jobtest::Wide(entry.path());
        for (const std::string &type : plat::FileTypesInForce().TypesOfName(stored.c_str()))
            types.insert(type);
        const std::string plain = jobtest::Contents(entry.path());
        const std::string password = "right password " + std::to_string(count);
        const fs::path container = scratch / "sealed.noc";
        jobtest::Put(container, jobtest::Seal(plain, stored, password));
        for (const bool correct : {true, false}) {
            std::string given = correct ? password : "wrong " + std::to_string(count);
            char16_t name[noc::kNameCapacity];
            char16_t reason[noc::kReasonCapacity];
            noc::Plausibility plausibility;
            ASSERT_EQ(noc::VerifyContainer(jobtest::Wide(container).c_str(), given.data(), name,
                                           &plausibility, reason),
                      noc::VerifyResult::Judged)
                << entry.path();
            ++(correct ? right : wrong)[plausibility.verdict];
            if (correct && plausibility.verdict == noc::Verdict::LooksWrong)
                alarms.push_back(entry.path().filename().string());
            if (!correct && plausibility.verdict != noc::Verdict::LooksWrong)
                missed.push_back(entry.path().filename().string() + " (" +
                                 Name(plausibility.verdict) + ")");
        }
        ++count;
    }
    fs::remove_all(scratch);

    const auto line = [](const char *what, std::map<noc::Verdict, int> &verdicts) {
        std::printf("%s: looks right %d, looks wrong %d, cannot tell %d\n", what,
                    verdicts[noc::Verdict::LooksRight], verdicts[noc::Verdict::LooksWrong],
                    verdicts[noc::Verdict::CannotTell]);
    };
    std::printf("corpus: %d files of %zu types\n", count, types.size());
    line("right password", right);
    line("wrong password", wrong);
    const double caught = count > 0 ? 100.0 * wrong[noc::Verdict::LooksWrong] / count : 0;
    std::printf("wrong password caught: %.1f %%\n", caught);
    for (const std::string &name : missed)
        std::printf("  not caught: %s\n", name.c_str());

    EXPECT_GE(count, 300);
    EXPECT_GE(types.size(), 20u);
    EXPECT_TRUE(alarms.empty()) << "false alarms, first: " << (alarms.empty() ? "" : alarms[0]);
    EXPECT_GE(caught, 95.0);
}

} // namespace
