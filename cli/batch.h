// SPDX-License-Identifier: MIT
// Several operands of one command at once, each on a worker thread, while
// what is said about them reads as if they had run one after the other.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "nocturo/term.h"

namespace cli {

// Holds back what a job writes until every operand before it has said all
// it will, and its questions the same way, so they are asked one at a time
// and in operand order. Only the thread that runs Serve touches the real
// console; a signal reaches that thread, so a prompt waiting there ends at
// once.
class Sequencer {
  public:
    Sequencer(plat::term::Console &console, std::size_t operands);
    ~Sequencer();
    Sequencer(const Sequencer &) = delete;
    Sequencer &operator=(const Sequencer &) = delete;

    // Operand's share of the console, for its job's Ui.
    plat::term::Console &Channel(std::size_t operand);
    // A line for standard output about operand, after its messages.
    void Output(std::size_t operand, std::string text);
    // operand will say nothing more.
    void Finish(std::size_t operand);
    // Writes and asks for each operand in turn until the last has finished.
    void Serve();

  private:
    class Share;
    struct Question {
        std::string_view prompt;
        char *buffer;
        std::size_t capacity;
        long answer = -1;
        bool pending = true;
    };
    struct Said {
        int fd;
        std::string text;
    };
    struct Slot {
        std::vector<Said> said;
        Question *question = nullptr;
        bool finished = false;
    };

    void Say(std::size_t operand, int fd, std::string text);
    long Ask(std::size_t operand, std::string_view prompt, char *buffer, std::size_t capacity);
    bool Showing(std::size_t operand);

    plat::term::Console &console_;
    std::vector<std::unique_ptr<Share>> shares_;
    std::mutex lock_;
    std::condition_variable changed_;  // for Serve
    std::condition_variable answered_; // for a job waiting on its question
    std::vector<Slot> slots_;
    std::size_t head_ = 0; // the first operand not finished and said
};

// Places for the jobs of a batch between creating an output and committing
// it: the stretch that reads, ciphers and writes, and so takes a core and
// the memory of the file's buffers. Before it a job waits for its turn, its
// names or an answer; after it, for the disk to confirm the output, which
// for a small file takes longer than all the rest. Neither needs a place, so
// a batch may run more jobs than it has places and keep the disk busy with
// several confirmations per core.
class Gate {
  public:
    explicit Gate(unsigned places) : free_(places) {}
    Gate(const Gate &) = delete;
    Gate &operator=(const Gate &) = delete;
    void Enter();
    void Leave();

  private:
    std::mutex lock_;
    std::condition_variable freed_;
    unsigned free_;
};

// What the jobs of a batch do to names, kept in the order one worker would
// give them. A job opens its input only once every operand before it has
// created its output or finished, and it neither reads nor probes nor
// creates a name that an earlier, unfinished operand reads or writes until
// that one is done (the earlier may remove what it read when it is done).
// Two operands that write one name, or one that reads or writes what an
// earlier one touches, then meet as they would one after the other: the later
// finds the file there, or gone. Only the first steps of a job wait; the
// ciphering and the disk's flushes still overlap.
//
// When every operand's names are declared before the jobs start, no job
// waits for its turn, only for the earlier, unfinished operands that read or
// write one of its own names. Names are compared as given, so two spellings
// of one file (a link to its folder) would be two names: a batch declares
// only names whose last parts stand apart (NamesStandApart), and keeps the
// turn otherwise.
class NameOrder {
  public:
    explicit NameOrder(std::size_t operands);
    ~NameOrder();
    NameOrder(const NameOrder &) = delete;
    NameOrder &operator=(const NameOrder &) = delete;

    // Before any job runs, for every operand or for none: the name its job
    // reads and the one it will write (empty: none).
    void Declare(std::size_t operand, const std::u16string &reading, const std::u16string &writing);

    // Before any job runs: the file each operand's job reads (empty: none).
    // A job then makes no output over a later operand's file, which one
    // after the other would replace before it is read: both are refused,
    // with a reason naming the other, and neither file changes.
    void Inputs(std::vector<std::u16string> inputs, std::u16string_view separators);

    // The Files table for operand's job: parent's, in that order; with a
    // gate, the job holds a place of it from creating its output to
    // committing or closing it.
    [[nodiscard]] std::unique_ptr<plat::Files> For(std::size_t operand, plat::Files &parent,
                                                   Gate *gate = nullptr);
    // operand's job is over (or never ran); every operand must get one.
    void Finish(std::size_t operand);

  private:
    class Ordered;
    struct State {
        bool created = false;
        bool finished = false;
        // The earlier operand whose output would have replaced this one's
        // input, which is then not read either; npos for none.
        std::size_t replacedBy = SIZE_MAX;
        std::u16string reading;       // its input's name, once it opens it
        std::u16string writing;       // the name its output has, or will take
        std::condition_variable turn; // its job waits here to open its input
    };
    // The unfinished operands that read or write each name, lowest first:
    // a job looks up its one name rather than every operand before it, which
    // in a batch of thousands would be most of the batch's time.
    using Holders = std::unordered_map<std::u16string, std::set<std::size_t>>;

    void WaitForTurn(std::size_t operand);
    void WaitForName(std::size_t operand, const char16_t *name, bool reading);
    // The later operand whose input name, written by operand, would be
    // replaced before it is read (SIZE_MAX: none), which is then marked so.
    // files answers what each name holds.
    std::size_t LaterInputAt(std::size_t operand, const char16_t *name, plat::Files &files);
    // Why operand may not read its input: an earlier output took it. Empty
    // when it may.
    std::u16string Replaced(std::size_t operand);
    void Created(std::size_t operand, const char16_t *name);
    bool HeldBefore(std::size_t operand, const std::u16string &name) const;
    static void Hold(Holders &holders, const std::u16string &name, std::size_t operand);
    static void Release(Holders &holders, const std::u16string &name, std::size_t operand);
    // Moves ready_ past every operand that has created or finished, waking
    // each job whose turn that makes it.
    void Advance();

    std::mutex lock_;
    std::vector<State> states_;
    std::vector<std::u16string> inputs_;
    // The operands by the last part of their input's name, ASCII case
    // folded: the only ones one name can be, whatever its spelling.
    std::unordered_map<std::u16string, std::vector<std::size_t>> inputsByLastPart_;
    std::u16string separators_;
    std::size_t ready_ = 0; // operands below it have all created or finished
    bool declared_ = false; // names known up front: no turns
    Holders readers_;
    Holders writers_;
    // Jobs waiting on a name, woken only when an operand lets go of one.
    std::condition_variable names_;
    std::size_t nameWaits_ = 0;
};

// Whether a batch whose operand i reads inputs[i] and writes outputs[i]
// (whole names, empty for none) may declare its names: not when the last
// part of one operand's names is, ignoring ASCII case, that of another
// operand's. NameOrder compares names as spelled, and one file may go by two
// (a linked folder, "./", a file system that ignores case); only the last
// part is the same in every spelling. Without turns such a pair could let a
// later job replace a file an earlier one has yet to read.
[[nodiscard]] bool NamesStandApart(const std::vector<std::u16string> &inputs,
                                   const std::vector<std::u16string> &outputs,
                                   std::u16string_view separators);

// One operand's job: what it says goes to console; what it returns, when
// not empty, goes to standard output after that.
using Job = std::function<std::string(std::size_t operand, plat::term::Console &console)>;

// Runs job for operands 0 .. count - 1 on up to workers threads, taken in
// order as threads come free, while this thread serves their messages and
// questions. With no thread to be had, runs them here, one after the other,
// on console itself.
void RunOnWorkers(std::size_t count, unsigned workers, plat::term::Console &console,
                  const Job &job);

} // namespace cli
