// SPDX-License-Identifier: MIT
// A temporary folder, the real file system behind the fault shim, and the
// scripted Ui: the file job runs against all three.
#pragma once

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "native_files.h"
#include "nocturo/fake_ui.h"
#include "nocturo/faulty_files.h"
#include "nocturo/filejob.h"
#include "nocturo/services.h"

namespace jobtest {

namespace fs = std::filesystem;
using plat::fake::Box;
using plat::fake::Launch;
using plat::fake::SavePicker;

inline constexpr plat::Window kOwner{7};
inline constexpr std::uint32_t kError = 0x10010;
inline constexpr std::uint32_t kInfo = 0x10040;
inline constexpr std::uint32_t kQuestion = 0x10064;

inline const std::u16string kRemoveOriginal = u"Encryption complete. Remove original file ?";
inline const std::u16string kLaunchViewer = u"Launch default viewer ?";

// Bytes of a file, and the file's name as the job sees it.
std::string Contents(const fs::path &path);
void Put(const fs::path &path, const std::string &bytes);
std::u16string Wide(const fs::path &path);
// Deterministic bytes, different for each size and start value.
std::string Pattern(std::size_t size, unsigned start = 1);
// The clear header as the format lays it out.
std::string HeaderBytes(const std::u16string &path);
// A container of plain stored as storedPath, made from the format's parts
// (header, then the CFB-64 body under password) without the job.
std::string Seal(const std::string &plain, const std::u16string &storedPath, std::string password);
// password-keys.tsv as (password, key) rows.
struct PasswordKey {
    std::string password;
    std::uint8_t key[8];
};
std::vector<PasswordKey> PasswordKeys();

class JobTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    fs::path At(const std::string &name) const { return dir / name; }
    // Runs the job; returns the password buffer as the job left it. Checks
    // that the result names what the job last showed: the message of its
    // failure, or no error for a whole output.
    std::string Run(std::int32_t direction, const fs::path &input,
                    const std::string &password = "password",
                    const noc::FileJobOptions &options = {});
    // Encrypts input with password, answering No to the closing question.
    void Encrypt(const fs::path &input, const std::string &password = "password");
    // Names in the folder, sorted.
    std::vector<std::string> Listing() const;

    fs::path dir;
    // What the last Run() returned.
    noc::FileJobResult result;
    plat::fake::Script script;
    plat::fake::ScriptedUi ui{script};
    plat::fake::FaultyFiles files{nativefs::RealFiles()};

  private:
    std::unique_ptr<plat::Installed> installed_;
};

} // namespace jobtest
