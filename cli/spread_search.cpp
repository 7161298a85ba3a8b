// SPDX-License-Identifier: MIT
#include "spread_search.h"

#include <cstring>
#include <memory>

#include "nocturo/heap.h"
#include "nocturo/keying.h"
#include "nocturo/wipe.h"

namespace cli {
namespace {

using noc::recovery::Opened;

// A message: its kind, the container, the number, whether by key, the
// password's 8-bit form as the engine keeps it, then the key.
constexpr std::size_t kKindAt = 0;
constexpr std::size_t kContainerAt = 1;
constexpr std::size_t kNumberAt = 9;
constexpr std::size_t kByKeyAt = 17;
constexpr std::size_t kSecretAt = 18;
constexpr std::size_t kSecretSize = noc::kPasswordCopy + 8;
constexpr std::size_t kMessageSize = kSecretAt + kSecretSize;
static_assert(kMessageSize <= plat::kSpreadMessage);

void PutNumber(std::uint8_t *at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t GetNumber(const std::uint8_t *at) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= std::uint64_t{at[i]} << (8 * i);
    return value;
}

// The message's find in a secret block of its own, as the engine's are.
bool Unpack(const std::uint8_t *message, std::size_t size, Opened *opened) {
    if (size != kMessageSize || message[kSecretAt + noc::kPasswordCopy - 1] != 0)
        return false;
    auto secret = std::make_shared<noc::HeapBlock>(kSecretSize);
    if (secret->Data() == nullptr)
        return false;
    secret->Use(kSecretSize);
    std::memcpy(secret->Data(), message + kSecretAt, kSecretSize);
    opened->container = static_cast<std::size_t>(GetNumber(message + kContainerAt));
    opened->number = GetNumber(message + kNumberAt);
    opened->byKey = message[kByKeyAt] != 0;
    opened->secret = std::move(secret);
    return true;
}

} // namespace

PlaceShareResult PlaceShare(std::uint64_t share, std::uint64_t shares, unsigned place,
                            unsigned places) {
    return {share + std::uint64_t{place} * shares, shares * places};
}

std::string PlaceSessionName(const std::string &name, unsigned place, unsigned places) {
    if (places < 2)
        return name;
    return name + ".rank" + std::to_string(place) + "-of-" + std::to_string(places);
}

SpreadFinds::SpreadFinds(plat::Spread &spread, std::size_t containers)
    : spread_(spread), opened_(containers, 0) {}

void SpreadFinds::Found(const Opened &opened) {
    const std::lock_guard<std::mutex> lock(mutex_);
    fresh_.push_back(opened);
}

void SpreadFinds::Tell(Kind kind, const Opened &opened) {
    // Built in the engine's secret heap, and wiped once told.
    noc::HeapBlock message(kMessageSize);
    if (message.Data() == nullptr || opened.secret == nullptr)
        return;
    message.Use(kMessageSize);
    std::uint8_t *bytes = message.Data();
    bytes[kKindAt] = static_cast<std::uint8_t>(kind);
    PutNumber(bytes + kContainerAt, opened.container);
    PutNumber(bytes + kNumberAt, opened.number);
    bytes[kByKeyAt] = opened.byKey ? 1 : 0;
    std::memcpy(bytes + kSecretAt, opened.secret->Data(), kSecretSize);
    spread_.Tell(bytes, kMessageSize);
}

void SpreadFinds::HearAll() {
    noc::HeapBlock buffer(plat::kSpreadMessage);
    if (buffer.Data() == nullptr)
        return;
    buffer.Use(plat::kSpreadMessage);
    for (;;) {
        const std::size_t size = spread_.Hear(buffer.Data());
        if (size == 0)
            return;
        Opened opened;
        if (!Unpack(buffer.Data(), size, &opened) || opened.container >= opened_.size())
            continue;
        if (buffer.Data()[kKindAt] == static_cast<std::uint8_t>(Kind::Close)) {
            heardClose_.push_back(std::move(opened));
            continue;
        }
        opened_[opened.container] = 1;
        heard_.push_back(std::move(opened));
    }
}

bool SpreadFinds::Tick() {
    std::vector<Opened> fresh;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        fresh.swap(fresh_);
    }
    for (const Opened &opened : fresh) {
        if (opened.container < opened_.size())
            opened_[opened.container] = 1;
        Tell(Kind::Found, opened);
    }
    HearAll();
    return Everywhere();
}

void SpreadFinds::Finish(const std::vector<Opened> &close) {
    (void)Tick();
    if (spread_.Place() != 0) {
        for (const Opened &opened : close)
            Tell(Kind::Close, opened);
    }
    spread_.Finish();
    HearAll();
}

bool SpreadFinds::Everywhere() const {
    for (const char opened : opened_) {
        if (opened == 0)
            return false;
    }
    return true;
}

} // namespace cli
