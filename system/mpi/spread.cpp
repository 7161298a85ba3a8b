// SPDX-License-Identifier: MIT
// The spread over the ranks of MPI_COMM_WORLD, as mpirun or a scheduler's
// launcher started them.
//
// Funnelled: only the thread that called Begin calls MPI, which every
// Open MPI build supports on every transport. A search's workers hand what
// they find to that thread, which polls for the others' messages between
// drawing the progress line; nothing is gained by letting the workers
// near MPI, and MPI_THREAD_MULTIPLE costs a lock on every call.
//
// Every message goes by a synchronous send, so that a send done means the
// other rank has taken it; Finish waits for its own sends, then meets the
// others at a barrier, and nothing is left in flight at MPI_Finalize.
#include <mpi.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <thread>

#include "nocturo/spread.h"
#include "nocturo/system.h"
#include "nocturo/wipe.h"

namespace plat::mpi {
namespace {

constexpr int kToldTag = 1;
constexpr int kTallyTag = 2;
// How long Finish sleeps between looks for messages.
constexpr auto kPoll = std::chrono::milliseconds(1);

// A message in the process's secret pages, wiped when it goes.
struct SecretMessage {
    SecretMessage() : bytes(static_cast<std::uint8_t *>(SecretAllocate(kSpreadMessage))) {}
    ~SecretMessage() { SecretRelease(bytes); }
    SecretMessage(const SecretMessage &) = delete;
    SecretMessage &operator=(const SecretMessage &) = delete;
    std::uint8_t *bytes;
    std::size_t size = 0;
};

// A message told, kept until every rank it went to has taken it.
struct Telling {
    std::unique_ptr<SecretMessage> message;
    std::vector<MPI_Request> sends;
};

class MpiSpread final : public Spread {
  public:
    ~MpiSpread() override;
    bool Begin(std::string *why) override;
    unsigned Place() override { return place_; }
    unsigned Places() override { return places_; }
    std::vector<std::uint64_t> Sum(const std::vector<std::uint64_t> &figures) override;
    void Tell(const std::uint8_t *message, std::size_t size) override;
    std::size_t Hear(std::uint8_t *buffer) override;
    std::uint64_t Tally(std::uint64_t own) override;
    void Finish() override;

  private:
    void Take();
    bool SendsDone();

    bool begun_ = false;
    MPI_Comm comm_ = MPI_COMM_NULL;
    unsigned place_ = 0;
    unsigned places_ = 1;
    std::list<Telling> tellings_;
    std::deque<std::unique_ptr<SecretMessage>> heard_;
    std::vector<std::uint64_t> tallies_; // each rank's latest, at rank 0
    std::uint64_t tallySent_ = 0;        // the buffer of the one tally in flight
    MPI_Request tallySend_ = MPI_REQUEST_NULL;
};

MpiSpread::~MpiSpread() {
    if (!begun_)
        return;
    if (comm_ != MPI_COMM_NULL)
        MPI_Comm_free(&comm_);
    MPI_Finalize();
}

bool MpiSpread::Begin(std::string *why) {
    int provided = 0;
    if (MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
        *why = "MPI could not start";
        return false;
    }
    begun_ = true;
    if (provided < MPI_THREAD_FUNNELED) {
        *why = "this MPI cannot run beside other threads";
        return false;
    }
    // A communicator of its own, so that no library's messages meet ours.
    MPI_Comm_dup(MPI_COMM_WORLD, &comm_);
    int rank = 0;
    int size = 1;
    MPI_Comm_rank(comm_, &rank);
    MPI_Comm_size(comm_, &size);
    place_ = static_cast<unsigned>(rank);
    places_ = static_cast<unsigned>(size);
    tallies_.assign(places_, 0);
    return true;
}

std::vector<std::uint64_t> MpiSpread::Sum(const std::vector<std::uint64_t> &figures) {
    std::vector<std::uint64_t> sums(figures.size(), 0);
    MPI_Allreduce(figures.data(), sums.data(), static_cast<int>(figures.size()), MPI_UINT64_T,
                  MPI_SUM, comm_);
    return sums;
}

void MpiSpread::Tell(const std::uint8_t *message, std::size_t size) {
    if (places_ < 2 || size > kSpreadMessage)
        return;
    Telling telling{std::make_unique<SecretMessage>(), {}};
    if (telling.message->bytes == nullptr)
        return;
    std::memcpy(telling.message->bytes, message, size);
    telling.message->size = size;
    for (unsigned rank = 0; rank < places_; ++rank) {
        if (rank == place_)
            continue;
        MPI_Request send = MPI_REQUEST_NULL;
        MPI_Issend(telling.message->bytes, static_cast<int>(size), MPI_BYTE, static_cast<int>(rank),
                   kToldTag, comm_, &send);
        telling.sends.push_back(send);
    }
    tellings_.push_back(std::move(telling));
}

// Takes every message that has come, a told one into secret memory.
void MpiSpread::Take() {
    for (;;) {
        int waiting = 0;
        MPI_Status status;
        MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, comm_, &waiting, &status);
        if (waiting == 0)
            return;
        if (status.MPI_TAG == kTallyTag) {
            std::uint64_t tally = 0;
            MPI_Recv(&tally, 1, MPI_UINT64_T, status.MPI_SOURCE, kTallyTag, comm_,
                     MPI_STATUS_IGNORE);
            tallies_[static_cast<std::size_t>(status.MPI_SOURCE)] = tally;
            continue;
        }
        auto message = std::make_unique<SecretMessage>();
        int size = 0;
        MPI_Get_count(&status, MPI_BYTE, &size);
        if (message->bytes == nullptr) {
            // Taken all the same, so that its sender is not held.
            std::uint8_t spill[kSpreadMessage];
            MPI_Recv(spill, static_cast<int>(kSpreadMessage), MPI_BYTE, status.MPI_SOURCE, kToldTag,
                     comm_, MPI_STATUS_IGNORE);
            noc::SecureWipe(spill, sizeof spill);
            continue;
        }
        MPI_Recv(message->bytes, static_cast<int>(kSpreadMessage), MPI_BYTE, status.MPI_SOURCE,
                 kToldTag, comm_, MPI_STATUS_IGNORE);
        message->size = static_cast<std::size_t>(size);
        heard_.push_back(std::move(message));
    }
}

std::size_t MpiSpread::Hear(std::uint8_t *buffer) {
    if (places_ < 2)
        return 0;
    Take();
    (void)SendsDone();
    if (heard_.empty())
        return 0;
    const std::unique_ptr<SecretMessage> message = std::move(heard_.front());
    heard_.pop_front();
    std::memcpy(buffer, message->bytes, message->size);
    return message->size;
}

// Lets go of every message all its ranks have taken; true when none is left.
bool MpiSpread::SendsDone() {
    for (auto it = tellings_.begin(); it != tellings_.end();) {
        int done = 0;
        MPI_Testall(static_cast<int>(it->sends.size()), it->sends.data(), &done,
                    MPI_STATUSES_IGNORE);
        it = done != 0 ? tellings_.erase(it) : std::next(it);
    }
    int tallied = 1;
    if (tallySend_ != MPI_REQUEST_NULL)
        MPI_Test(&tallySend_, &tallied, MPI_STATUS_IGNORE);
    return tellings_.empty() && tallied != 0;
}

std::uint64_t MpiSpread::Tally(std::uint64_t own) {
    if (places_ < 2)
        return own;
    if (place_ != 0) {
        // One in flight at a time: rank 0 reads only the latest anyway.
        (void)SendsDone();
        if (tallySend_ == MPI_REQUEST_NULL) {
            tallySent_ = own;
            MPI_Issend(&tallySent_, 1, MPI_UINT64_T, 0, kTallyTag, comm_, &tallySend_);
        }
        return own;
    }
    Take();
    tallies_[0] = own;
    std::uint64_t all = 0;
    for (const std::uint64_t tally : tallies_)
        all += tally;
    return all;
}

void MpiSpread::Finish() {
    if (places_ < 2)
        return;
    MPI_Request barrier = MPI_REQUEST_NULL;
    for (;;) {
        Take();
        if (barrier == MPI_REQUEST_NULL && SendsDone())
            MPI_Ibarrier(comm_, &barrier);
        if (barrier != MPI_REQUEST_NULL) {
            int met = 0;
            MPI_Test(&barrier, &met, MPI_STATUS_IGNORE);
            if (met != 0)
                return;
        }
        std::this_thread::sleep_for(kPoll);
    }
}

} // namespace

} // namespace plat::mpi

namespace plat {

Spread &BuiltSpread() {
    static mpi::MpiSpread spread;
    return spread;
}

} // namespace plat
