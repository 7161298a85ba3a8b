// SPDX-License-Identifier: MIT
#include "batch.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace cli {

namespace {

// The last part of name, ASCII case folded: the same in every spelling of
// one file, on a file system that ignores case too.
std::u16string LastPartFolded(std::u16string_view name, std::u16string_view separators) {
    const std::size_t cut = name.find_last_of(separators);
    std::u16string last(name.substr(cut == std::u16string_view::npos ? 0 : cut + 1));
    for (char16_t &c : last) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return last;
}

// Whether the two names hold one file.
bool SameFile(plat::Files &files, const char16_t *a, const char16_t *b) {
    plat::FileIdentity identities[2];
    const char16_t *names[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        plat::File *file = files.OpenForReading(names[i]);
        if (file == nullptr)
            return false;
        const bool known = files.Identify(file, &identities[i]);
        (void)files.Close(file);
        if (!known)
            return false;
    }
    return identities[0].device == identities[1].device &&
           identities[0].object == identities[1].object;
}

} // namespace

class Sequencer::Share final : public plat::term::Console {
  public:
    Share(Sequencer &owner, std::size_t operand) : owner_(owner), operand_(operand) {}
    void Write(std::string_view text) override { owner_.Say(operand_, 2, std::string(text)); }
    bool ShowsProgress() override { return owner_.Showing(operand_); }
    long ReadLine(std::string_view prompt, char *buffer, std::size_t capacity) override {
        return owner_.Ask(operand_, prompt, buffer, capacity);
    }
    // Whether there is a terminal does not change while a batch runs.
    bool CanAsk() override { return owner_.console_.CanAsk(); }
    int Columns() override { return owner_.console_.Columns(); }

  private:
    Sequencer &owner_;
    std::size_t operand_;
};

Sequencer::Sequencer(plat::term::Console &console, std::size_t operands)
    : console_(console), slots_(operands) {
    shares_.reserve(operands);
    for (std::size_t i = 0; i < operands; ++i)
        shares_.push_back(std::make_unique<Share>(*this, i));
}

Sequencer::~Sequencer() = default;

plat::term::Console &Sequencer::Channel(std::size_t operand) {
    return *shares_[operand];
}

void Sequencer::Say(std::size_t operand, int fd, std::string text) {
    const std::lock_guard<std::mutex> guard(lock_);
    slots_[operand].said.push_back(Said{fd, std::move(text)});
    // Serve sleeps only on the head's slot. Text for a later operand needs no wake-up, because
    // Serve checks that slot under the lock once head_ reaches it, before it waits.
    if (operand == head_)
        changed_.notify_all();
}

void Sequencer::Output(std::size_t operand, std::string text) {
    Say(operand, 1, std::move(text));
}

void Sequencer::Finish(std::size_t operand) {
    const std::lock_guard<std::mutex> guard(lock_);
    slots_[operand].finished = true;
    if (operand == head_)
        changed_.notify_all();
}

bool Sequencer::Showing(std::size_t operand) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (operand != head_)
            return false; // its bar would be drawn long after the fact
    }
    return console_.ShowsProgress();
}

long Sequencer::Ask(std::size_t operand, std::string_view prompt, char *buffer,
                    std::size_t capacity) {
    std::unique_lock<std::mutex> guard(lock_);
    // The question lives on this thread's stack and the slot only points to it. That works because
    // this call does not return until Serve has cleared pending; the prompt and buffer rely on the
    // same wait.
    Question question{prompt, buffer, capacity};
    slots_[operand].question = &question;
    if (operand == head_)
        changed_.notify_all();
    answered_.wait(guard, [&question] { return !question.pending; });
    return question.answer;
}

void Sequencer::Serve() {
    std::unique_lock<std::mutex> guard(lock_);
    while (head_ < slots_.size()) {
        Slot &slot = slots_[head_];
        if (!slot.said.empty()) {
            std::vector<Said> said;
            said.swap(slot.said);
            guard.unlock();
            for (const Said &piece : said) {
                if (piece.fd == 2)
                    console_.Write(piece.text);
                else
                    (void)plat::WriteAll(piece.fd, piece.text.data(), piece.text.size());
            }
            guard.lock();
        } else if (slot.question != nullptr) {
            Question &question = *slot.question;
            guard.unlock();
            const long answer =
                console_.ReadLine(question.prompt, question.buffer, question.capacity);
            guard.lock();
            question.answer = answer;
            question.pending = false;
            slot.question = nullptr;
            answered_.notify_all();
        } else if (slot.finished) {
            ++head_;
        } else {
            changed_.wait(guard);
        }
    }
}

void Gate::Enter() {
    std::unique_lock<std::mutex> guard(lock_);
    freed_.wait(guard, [this] { return free_ > 0; });
    --free_;
}

void Gate::Leave() {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        ++free_;
    }
    freed_.notify_one();
}

class NameOrder::Ordered final : public plat::ForwardingFiles {
  public:
    Ordered(NameOrder &order, std::size_t operand, plat::Files &parent, Gate *gate)
        : ForwardingFiles(parent), order_(order), operand_(operand), gate_(gate) {}
    ~Ordered() override { Leave(); }
    Ordered(const Ordered &) = delete;
    Ordered &operator=(const Ordered &) = delete;

    plat::File *OpenForReading(const char16_t *path) override {
        refused_.clear();
        order_.WaitForTurn(operand_);
        order_.WaitForName(operand_, path, true);
        // The job's first read is its input, which an earlier output may
        // have been refused for.
        if (!inputAsked_) {
            inputAsked_ = true;
            refused_ = order_.Replaced(operand_);
            if (!refused_.empty())
                return nullptr;
        }
        return Parent().OpenForReading(path);
    }
    plat::File *OpenExistingForWriting(const char16_t *path) override {
        refused_.clear();
        order_.WaitForName(operand_, path, false);
        if (Refused(path))
            return nullptr; // nothing there to ask about: the creation says why
        return Parent().OpenExistingForWriting(path);
    }
    plat::File *CreateForWriting(const char16_t *path, plat::CreateMode mode,
                                 std::uint32_t permissions) override {
        refused_.clear();
        order_.WaitForName(operand_, path, false);
        if (Refused(path))
            return nullptr;
        order_.Created(operand_, path);
        if (gate_ != nullptr && !inside_) {
            gate_->Enter();
            inside_ = true;
        }
        plat::File *file = Parent().CreateForWriting(path, mode, permissions);
        // A job that holds a place waits for nothing but the disk: one whose
        // create failed may try again, and wait for a name first.
        if (file == nullptr)
            Leave();
        output_ = file;
        return file;
    }
    bool Commit(plat::File *file) override {
        refused_.clear();
        if (file == output_)
            Leave(); // the wait for the disk needs no place
        return Parent().Commit(file);
    }
    bool Close(plat::File *file) override {
        refused_.clear();
        if (file == output_) {
            Leave();
            output_ = nullptr;
        }
        return Parent().Close(file);
    }
    // A refusal of this table's own is explained in its own words.
    std::size_t Reason(char16_t *buffer, std::size_t capacity) override {
        if (refused_.empty() || capacity == 0)
            return Parent().Reason(buffer, capacity);
        const auto length =
            static_cast<std::uint32_t>(std::min<std::size_t>(refused_.size(), capacity - 1));
        std::copy_n(refused_.begin(), length, buffer);
        buffer[length] = 0;
        return length;
    }

  protected:
    void HandingOn() override { refused_.clear(); }

  private:
    void Leave() {
        if (inside_)
            gate_->Leave();
        inside_ = false;
    }
    // Whether writing path would replace a later operand's input.
    bool Refused(const char16_t *path) {
        const std::size_t later = order_.LaterInputAt(operand_, path, Parent());
        if (later == SIZE_MAX)
            return false;
        refused_ =
            u"It would replace " + order_.inputs_[later] + u", an operand this run has yet to read";
        return true;
    }

    NameOrder &order_;
    std::size_t operand_;
    Gate *gate_;
    bool inside_ = false;          // holds a place of gate_
    plat::File *output_ = nullptr; // the output it holds the place for
    bool inputAsked_ = false;
    std::u16string refused_; // why the last call was refused here; empty: it was not
};

NameOrder::NameOrder(std::size_t operands) : states_(operands) {}

NameOrder::~NameOrder() = default;

std::unique_ptr<plat::Files> NameOrder::For(std::size_t operand, plat::Files &parent, Gate *gate) {
    return std::make_unique<Ordered>(*this, operand, parent, gate);
}

void NameOrder::Hold(Holders &holders, const std::u16string &name, std::size_t operand) {
    if (!name.empty())
        holders[name].insert(operand);
}

void NameOrder::Release(Holders &holders, const std::u16string &name, std::size_t operand) {
    const auto found = holders.find(name);
    if (found == holders.end())
        return;
    found->second.erase(operand);
    // An emptied entry must go, because HeldBefore reads the first holder of an entry without
    // checking that there is one.
    if (found->second.empty())
        holders.erase(found);
}

void NameOrder::Inputs(std::vector<std::u16string> inputs, std::u16string_view separators) {
    const std::lock_guard<std::mutex> guard(lock_);
    inputs_ = std::move(inputs);
    inputsByLastPart_.clear();
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        if (!inputs_[i].empty())
            inputsByLastPart_[LastPartFolded(inputs_[i], separators)].push_back(i);
    }
    separators_ = separators;
}

std::size_t NameOrder::LaterInputAt(std::size_t operand, const char16_t *name, plat::Files &files) {
    // Declared names stand apart: no output can be a later operand's input.
    if (declared_ || name == nullptr)
        return SIZE_MAX;
    const auto found = inputsByLastPart_.find(LastPartFolded(name, separators_));
    if (found == inputsByLastPart_.end())
        return SIZE_MAX;
    for (const std::size_t later : found->second) {
        if (later <= operand || !SameFile(files, name, inputs_[later].c_str()))
            continue;
        const std::lock_guard<std::mutex> guard(lock_);
        if (states_[later].replacedBy == SIZE_MAX)
            states_[later].replacedBy = operand;
        return later;
    }
    return SIZE_MAX;
}

std::u16string NameOrder::Replaced(std::size_t operand) {
    const std::lock_guard<std::mutex> guard(lock_);
    const std::size_t earlier = states_[operand].replacedBy;
    if (earlier == SIZE_MAX)
        return {};
    return u"It is the output name of " + inputs_[earlier] + u", an operand before it";
}

void NameOrder::Declare(std::size_t operand, const std::u16string &reading,
                        const std::u16string &writing) {
    const std::lock_guard<std::mutex> guard(lock_);
    // One call switches off the wait for turns for all operands. From then on, an operand not yet
    // declared gives later ones nothing to wait for until it opens or creates something.
    declared_ = true;
    State &state = states_[operand];
    state.reading = reading;
    state.writing = writing;
    Hold(readers_, reading, operand);
    Hold(writers_, writing, operand);
}

bool NameOrder::HeldBefore(std::size_t operand, const std::u16string &name) const {
    auto before = [&](const Holders &holders) {
        const auto found = holders.find(name);
        // Only the first holder is compared, so holders must be kept in ascending order. The test
        // is strict, so a job's own hold does not stop it: with holders 3 and 5, operand 3 passes
        // and operand 5 waits.
        return found != holders.end() && *found->second.begin() < operand;
    };
    // Nothing may replace or probe what an earlier job reads before that one
    // is done with it (and has perhaps removed it), as one after the other.
    // Declared, an earlier reader holds its name from the start; else from
    // opening it, which its turn puts before any later job's first step.
    return before(writers_) || before(readers_);
}

void NameOrder::Advance() {
    // ready_ stops at the first operand that has neither created nor finished. If operand 1
    // finishes while 0 is still reading, ready_ stays 0; when 0 creates its output, ready_ goes to
    // 2 and operand 2 may start.
    while (ready_ < states_.size() && (states_[ready_].created || states_[ready_].finished)) {
        ++ready_;
        if (ready_ < states_.size())
            states_[ready_].turn.notify_one();
    }
}

void NameOrder::Finish(std::size_t operand) {
    const std::lock_guard<std::mutex> guard(lock_);
    State &state = states_[operand];
    state.finished = true;
    Release(readers_, state.reading, operand);
    Release(writers_, state.writing, operand);
    // A job that ends without creating an output must still let later turns through.
    Advance();
    if (nameWaits_ > 0)
        names_.notify_all();
}

void NameOrder::WaitForTurn(std::size_t operand) {
    std::unique_lock<std::mutex> guard(lock_);
    if (declared_)
        return;
    states_[operand].turn.wait(guard, [&] { return ready_ >= operand; });
}

void NameOrder::WaitForName(std::size_t operand, const char16_t *name, bool reading) {
    // A null name becomes the empty one, which Hold does not record, so it waits for nobody.
    const std::u16string wanted(name != nullptr ? name : u"");
    std::unique_lock<std::mutex> guard(lock_);
    if (HeldBefore(operand, wanted)) {
        ++nameWaits_;
        names_.wait(guard, [&] { return !HeldBefore(operand, wanted); });
        --nameWaits_;
    }
    // The reader's hold moves to the name it is about to open, under the same lock as the check,
    // so later jobs find it held.
    if (reading) {
        State &state = states_[operand];
        Release(readers_, state.reading, operand);
        state.reading = wanted;
        Hold(readers_, wanted, operand);
    }
}

void NameOrder::Created(std::size_t operand, const char16_t *name) {
    const std::lock_guard<std::mutex> guard(lock_);
    State &state = states_[operand];
    const std::u16string wanted(name != nullptr ? name : u"");
    if (state.writing != wanted) {
        Release(writers_, state.writing, operand);
        const bool letGo = !state.writing.empty();
        state.writing = wanted;
        Hold(writers_, wanted, operand);
        if (letGo && nameWaits_ > 0)
            names_.notify_all();
    }
    state.created = true;
    Advance();
}

bool NamesStandApart(const std::vector<std::u16string> &inputs,
                     const std::vector<std::u16string> &outputs, std::u16string_view separators) {
    // The last part of each name with the operand it belongs to.
    std::unordered_map<std::u16string, std::size_t> owners;
    auto claim = [&](const std::u16string &name, std::size_t operand) {
        if (name.empty())
            return true; // no name, nothing to clash with
        const auto [at, fresh] = owners.emplace(LastPartFolded(name, separators), operand);
        return fresh || at->second == operand;
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!claim(inputs[i], i) || (i < outputs.size() && !claim(outputs[i], i)))
            return false;
    }
    return true;
}

void RunOnWorkers(std::size_t count, unsigned workers, plat::term::Console &console,
                  const Job &job) {
    Sequencer sequencer(console, count);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            std::string output = job(i, sequencer.Channel(i));
            if (!output.empty())
                sequencer.Output(i, std::move(output));
            sequencer.Finish(i);
        }
    };
    std::vector<std::thread> threads;
    // Workers take no interrupt: it goes to this thread, which may be waiting
    // at the terminal for an answer.
    for (unsigned w = 0; w < workers && w < count; ++w) {
        try {
            threads.push_back(plat::StartQuietThread(work));
        } catch (const std::system_error &) {
            break; // as many as could be had
        }
    }
    if (threads.empty()) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::string output = job(i, console);
            if (!output.empty())
                (void)plat::WriteAll(1, output.data(), output.size());
        }
        return;
    }
    sequencer.Serve();
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace cli
