// SPDX-License-Identifier: MIT
#include "batch.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "nocturo/posix.h"

namespace cli {

class Sequencer::Share final : public plat::term::Console {
  public:
    Share(Sequencer &owner, std::size_t operand) : owner_(owner), operand_(operand) {}
    void Write(std::string_view text) override { owner_.Say(operand_, 2, std::string(text)); }
    bool ShowsProgress() override { return owner_.Showing(operand_); }
    long ReadLine(std::string_view prompt, char *buffer, std::size_t capacity) override {
        return owner_.Ask(operand_, prompt, buffer, capacity);
    }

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
                    (void)plat::term::WriteAll(piece.fd, piece.text);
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
    {
        // Started with the signals blocked, which they keep: a signal goes to
        // this thread, which may be waiting at the terminal for an answer.
        const plat::posix::SignalsBlocked blocked;
        for (unsigned w = 0; w < workers && w < count; ++w) {
            try {
                threads.emplace_back(work);
            } catch (const std::system_error &) {
                break; // as many as could be had
            }
        }
    }
    if (threads.empty()) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::string output = job(i, console);
            if (!output.empty())
                (void)plat::term::WriteAll(1, output);
        }
        return;
    }
    sequencer.Serve();
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace cli
