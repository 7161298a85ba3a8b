// SPDX-License-Identifier: MIT
#include "nocturo/instance.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat::qt {
namespace {

constexpr std::uint32_t kMagic = 0x324e4f43; // "NOC2"

// Fixed part of a request on the wire; both ends run on this machine, so
// native byte order is fine.
struct WireRequest {
    std::uint32_t magic;
    std::uint32_t op;
    std::uint32_t message;
    std::uint32_t textLength; // UTF-16 units; kNoText when there is none
    std::uint64_t wparam;
    std::int64_t lparam;
};
constexpr std::uint32_t kNoText = 0xffffffffu;

// A request other than Ping has two replies: taken at once, then carried
// out with its result.
struct WireReply {
    std::uint32_t magic;
    std::uint32_t stage;
    std::int64_t result;
};
constexpr std::uint32_t kCarriedOut = 0;
constexpr std::uint32_t kTaken = 1;

// A same-user peer that stalls in the middle of a request must not freeze the
// instance's window for long.
constexpr int kRequestTimeoutMs = 2000;

bool PrivateDirectoryOfMine(const std::string &path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

enum class ReadResult { Read, Ended, TimedOut };

// Reads exactly size bytes within timeoutMs in all; < 0 waits for ever.
ReadResult ReadAll(int fd, void *data, std::size_t size, int timeoutMs) {
    auto *bytes = static_cast<unsigned char *>(data);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return ReadResult::TimedOut;
        if (ready < 0)
            return ReadResult::Ended;
        const ssize_t n = recv(fd, bytes, size, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return ReadResult::Ended;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return ReadResult::Read;
}

int Milliseconds(std::chrono::milliseconds duration) {
    return static_cast<int>(std::clamp<std::int64_t>(duration.count(), 0, 24 * 3600 * 1000));
}

bool PeerIsMe(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer)
        return false;
    return peer.uid == getuid();
}

bool FillAddress(const std::string &path, sockaddr_un &address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

enum class Connection { Ok, Nobody, Stranger, Unresponsive };

Connection Connect(const Endpoint &endpoint, int &fd, PeerCheck check) {
    sockaddr_un address;
    if (!FillAddress(endpoint.socketPath, address))
        return Connection::Nobody;
    // Not blocking: a listener whose queue is full takes no connection, and a
    // blocking connect would wait for it for ever.
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Connection::Nobody;
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const bool queueFull = errno == EAGAIN;
        close(fd);
        fd = -1;
        return queueFull ? Connection::Unresponsive : Connection::Nobody;
    }
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (check == PeerCheck::Required && !PeerIsMe(fd)) {
        close(fd);
        fd = -1;
        return Connection::Stranger;
    }
    return Connection::Ok;
}

bool WriteRequest(int fd, const RemoteRequest &request) {
    if (request.hasText && request.text.size() > kMaxRemoteText)
        return false;
    const WireRequest wire{
        kMagic,
        static_cast<std::uint32_t>(request.op),
        request.message,
        request.hasText ? static_cast<std::uint32_t>(request.text.size()) : kNoText,
        request.wparam,
        request.lparam};
    if (!SendAll(fd, &wire, sizeof wire))
        return false;
    return !request.hasText ||
           SendAll(fd, request.text.data(), request.text.size() * sizeof(char16_t));
}

bool SendReply(int fd, std::uint32_t stage, std::int64_t result) {
    const WireReply reply{kMagic, stage, result};
    return SendAll(fd, &reply, sizeof reply);
}

// The reply of this stage within timeoutMs (< 0: for ever): Ok with its
// result, Unresponsive when it did not come in time, Nobody for anything else.
Connection ReadReply(int fd, std::uint32_t stage, int timeoutMs, std::int64_t *result) {
    WireReply reply{};
    switch (ReadAll(fd, &reply, sizeof reply, timeoutMs)) {
    case ReadResult::TimedOut:
        return Connection::Unresponsive;
    case ReadResult::Ended:
        return Connection::Nobody;
    case ReadResult::Read:
        break;
    }
    if (reply.magic != kMagic || reply.stage != stage)
        return Connection::Nobody;
    *result = reply.result;
    return Connection::Ok;
}

struct Exchanged {
    Connection connection = Connection::Nobody;
    std::optional<std::int64_t> result;
};

Exchanged Exchange(const Endpoint &endpoint, const RemoteRequest &request,
                   std::chrono::milliseconds patience, PeerCheck check) {
    Exchanged exchanged;
    int fd = -1;
    exchanged.connection = Connect(endpoint, fd, check);
    if (exchanged.connection != Connection::Ok)
        return exchanged;
    std::int64_t result = 0;
    if (!WriteRequest(fd, request)) {
        exchanged.connection = Connection::Nobody;
    } else if (request.op == RemoteOp::Ping) {
        exchanged.connection = ReadReply(fd, kCarriedOut, Milliseconds(patience), &result);
    } else {
        exchanged.connection = ReadReply(fd, kTaken, Milliseconds(patience), &result);
        if (exchanged.connection == Connection::Ok)
            exchanged.connection = ReadReply(fd, kCarriedOut, -1, &result);
    }
    if (exchanged.connection == Connection::Ok)
        exchanged.result = result;
    close(fd);
    return exchanged;
}

// Class names become file names: letters, digits, '.', '-' and '_' stay, any
// other UTF-16 unit is written as %XXXX, so distinct names never meet.
std::string FileNameFor(const std::u16string &className) {
    std::string name = "nocturo-";
    for (const char16_t c : className) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
            c == u'.' || c == u'-' || c == u'_') {
            name.push_back(static_cast<char>(c));
        } else {
            char hex[6];
            std::snprintf(hex, sizeof hex, "%%%04X", static_cast<unsigned>(c));
            name += hex;
        }
    }
    return name;
}

// FNV-1a: a display's key becomes sixteen hex digits of a file name, whatever
// the environment wrote in it.
std::string DisplayTag(std::string_view display) {
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const char c : display) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

} // namespace

std::string DefaultEndpointDirectory() {
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/' && PrivateDirectoryOfMine(runtime))
        return runtime;
    const std::string fallback = "/tmp/nocturo-" + std::to_string(getuid());
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // Someone else may have made the name first, or made it a link elsewhere.
    return PrivateDirectoryOfMine(fallback) ? fallback : std::string{};
}

Endpoint EndpointFor(const std::string &directory, const std::u16string &className,
                     std::string_view display) {
    if (directory.empty() || className.empty())
        return {};
    const std::string base = directory + "/" + FileNameFor(className) + "-" + DisplayTag(display);
    Endpoint endpoint{base + ".sock", base + ".lock"};
    if (endpoint.socketPath.size() >= sizeof(sockaddr_un{}.sun_path))
        return {};
    return endpoint;
}

ProbeResult Probe(const Endpoint &endpoint, std::chrono::milliseconds patience) {
    switch (Exchange(endpoint, RemoteRequest{}, patience, PeerCheck::Required).connection) {
    case Connection::Ok:
        return ProbeResult::Serving;
    case Connection::Stranger:
        return ProbeResult::Stranger;
    case Connection::Unresponsive:
        return ProbeResult::Unresponsive;
    case Connection::Nobody:
        break;
    }
    return ProbeResult::Nobody;
}

std::optional<std::int64_t> Call(const Endpoint &endpoint, const RemoteRequest &request,
                                 std::chrono::milliseconds patience, PeerCheck check) {
    return Exchange(endpoint, request, patience, check).result;
}

InstanceClaim::~InstanceClaim() {
    Release();
}

bool InstanceClaim::TryTake(const Endpoint &endpoint) {
    if (lockFd_ >= 0)
        return true;
    if (endpoint.lockPath.empty())
        return false;
    const int fd = open(endpoint.lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    endpoint_ = endpoint;
    lockFd_ = fd;
    return true;
}

int InstanceClaim::Listen() {
    if (lockFd_ < 0)
        return -1;
    if (listenFd_ >= 0)
        return listenFd_;
    sockaddr_un address;
    if (!FillAddress(endpoint_.socketPath, address))
        return -1;
    // We hold the lock, so whatever answers to this name is a leftover.
    unlink(endpoint_.socketPath.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    listenFd_ = fd;
    return fd;
}

void InstanceClaim::Release() {
    if (listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
        unlink(endpoint_.socketPath.c_str());
    }
    if (lockFd_ >= 0) {
        // The lock file stays: removing it would let a late starter lock a
        // file that a newer one has already replaced.
        close(lockFd_);
        lockFd_ = -1;
    }
}

FindResult FindOrClaim(const Endpoint &endpoint, InstanceClaim &claim,
                       std::chrono::milliseconds limit, std::chrono::milliseconds patience) {
    if (endpoint.socketPath.empty())
        return FindResult::Failed;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        switch (Probe(endpoint, patience)) {
        case ProbeResult::Serving:
            return FindResult::Serving;
        case ProbeResult::Stranger:
            return FindResult::Stranger;
        case ProbeResult::Unresponsive:
            return FindResult::Unresponsive;
        case ProbeResult::Nobody:
            break;
        }
        if (claim.TryTake(endpoint))
            return FindResult::Claimed;
        // Another start holds the claim and is about to listen.
        if (std::chrono::steady_clock::now() >= deadline)
            return FindResult::Failed;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

AcceptResult AcceptRequest(int listenFd, RemoteRequest &request, int &connectionFd) {
    connectionFd = -1;
    int fd;
    do {
        fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return AcceptResult::Nothing;
    WireRequest wire{};
    if (!PeerIsMe(fd) || ReadAll(fd, &wire, sizeof wire, kRequestTimeoutMs) != ReadResult::Read ||
        wire.magic != kMagic || wire.op < 1 || wire.op > 4 ||
        (wire.textLength != kNoText && wire.textLength > kMaxRemoteText)) {
        close(fd);
        return AcceptResult::Done;
    }
    request = RemoteRequest{};
    request.op = static_cast<RemoteOp>(wire.op);
    request.message = wire.message;
    request.wparam = wire.wparam;
    request.lparam = wire.lparam;
    request.hasText = wire.textLength != kNoText;
    if (request.hasText) {
        request.text.resize(wire.textLength);
        if (ReadAll(fd, request.text.data(), request.text.size() * sizeof(char16_t),
                    kRequestTimeoutMs) != ReadResult::Read) {
            close(fd);
            return AcceptResult::Done;
        }
    }
    if (request.op == RemoteOp::Ping) {
        Answer(fd, 1);
        return AcceptResult::Done;
    }
    // A sender that gave up waiting is gone: its request is not carried out
    // after it has gone on without it.
    if (!SendReply(fd, kTaken, 0)) {
        close(fd);
        return AcceptResult::Done;
    }
    connectionFd = fd;
    return AcceptResult::Request;
}

void Answer(int connectionFd, std::int64_t result) {
    (void)SendReply(connectionFd, kCarriedOut, result);
    close(connectionFd);
}

bool SendAll(int socket, const void *data, std::size_t size) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::send(socket, bytes + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace plat::qt
