// SPDX-License-Identifier: MIT
// Where the text of a word list or a rule file comes from: a file, through
// the Files table in force, or a stream that the program's own backend
// reads (standard input is the terminal's).
#pragma once

#include <cstddef>
#include <string>

#include "nocturo/files.h"

namespace noc::recovery {

class TextInput {
  public:
    virtual ~TextInput() = default;
    // Up to capacity bytes into buffer; *delivered 0 at the end. False when
    // the read failed.
    [[nodiscard]] virtual bool Read(char *buffer, std::size_t capacity, std::size_t *delivered) = 0;
    // Whether Restart can work: false for a stream, which a source must not
    // read through to count it.
    [[nodiscard]] virtual bool CanRestart() const = 0;
    // Back to the first byte, for a source asked to go back. False where
    // there is no going back (a stream) or the way back failed.
    [[nodiscard]] virtual bool Restart() = 0;
    // Why the last Read or Restart failed, in the system's words where it
    // gave some.
    [[nodiscard]] virtual std::u16string Reason() const { return {}; }
};

// A file by its name, read through the Files table in force: the same
// reasons for a failure as every other read of the program, the same
// doubles in its tests, and a file that changes under a search fails its
// read rather than give other words under the same numbers (Files checks
// within one reading; Restart checks that the file is still the one first
// opened).
class FileInput final : public TextInput {
  public:
    explicit FileInput(std::u16string path) : path_(std::move(path)) {}
    ~FileInput() override;
    FileInput(const FileInput &) = delete;
    FileInput &operator=(const FileInput &) = delete;

    [[nodiscard]] bool Read(char *buffer, std::size_t capacity, std::size_t *delivered) override;
    [[nodiscard]] bool CanRestart() const override { return true; }
    [[nodiscard]] bool Restart() override;
    [[nodiscard]] std::u16string Reason() const override { return reason_; }

  private:
    bool Open();
    void Close();
    void Fail();

    std::u16string path_;
    plat::File *file_ = nullptr;
    plat::FileIdentity identity_;
    bool identified_ = false;
    std::u16string reason_;
};

} // namespace noc::recovery
