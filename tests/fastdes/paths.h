// SPDX-License-Identifier: MIT
// Runs a test once per DesEncryptBlocks path, forced; skips paths this
// processor or build lacks, and puts the automatic choice back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "nocturo/des_fast.h"

class EachPath : public ::testing::TestWithParam<noc::DesBlocksPath> {
  protected:
    void SetUp() override {
        if (!noc::DesBlocksPathAvailable(GetParam())) {
            GTEST_SKIP() << "path not available on this processor or build";
        }
        ASSERT_TRUE(noc::SetDesBlocksPath(GetParam()));
        ASSERT_EQ(noc::DesBlocksPathInUse(), GetParam());
    }
    void TearDown() override { (void)noc::SetDesBlocksPath(noc::BestDesBlocksPath()); }
};

inline std::string PathName(const ::testing::TestParamInfo<noc::DesBlocksPath> &info) {
    switch (info.param) {
    case noc::DesBlocksPath::Portable:
        return "Portable";
    case noc::DesBlocksPath::Sse2:
        return "Sse2";
    case noc::DesBlocksPath::Avx2:
        return "Avx2";
    }
    return "Unknown";
}

#define NOC_ALL_DES_PATHS                                                                          \
    ::testing::Values(noc::DesBlocksPath::Portable, noc::DesBlocksPath::Sse2,                      \
                      noc::DesBlocksPath::Avx2)
