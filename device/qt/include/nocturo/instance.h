// SPDX-License-Identifier: MIT
// One running instance per user and display: the channel between a second
// start and the instance that already runs there.
//
// The endpoint is a Unix-domain stream socket named after the window class
// and a hash of the display's key (display.h), in a directory only this user
// can enter: a start on another display of the same user's finds nothing,
// and opens its own window where it is seen. The instance that serves holds an
// exclusive flock on a lock file beside it for as long as it runs, so that of
// two starts at the same moment exactly one serves, and a socket left behind
// by a crashed instance is recognised (nobody holds the lock) and replaced.
// Both ends check the peer's credentials: a process of another user can
// neither reach the instance nor answer in its place.
//
// An instance answers from its event loop, so one that is stopped or stuck
// answers nothing. A start gives it a time to answer "who is there" and to
// take a request; what it has taken is waited for as long as it runs, since
// that is a prompt and a job on the user's own display.
//
// Plain POSIX: a desktop backend polls the listening socket from its event
// loop and decides when a request is carried out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat::qt {

enum class RemoteOp : std::uint32_t {
    Ping = 1,       // answered at once: "an instance serves here"
    Send = 2,       // a message for the instance's window
    Show = 3,       // ShowWindow with wparam as the show state
    Foreground = 4, // BringToForeground
};

struct RemoteRequest {
    RemoteOp op = RemoteOp::Ping;
    std::uint32_t message = 0;
    std::uint64_t wparam = 0;
    std::int64_t lparam = 0;
    bool hasText = false;
    std::u16string text;
};

// Longest text a request may carry, in UTF-16 units.
inline constexpr std::uint32_t kMaxRemoteText = 32768;

struct Endpoint {
    std::string socketPath;
    std::string lockPath;
};

// The per-user directory: $XDG_RUNTIME_DIR when it is a directory of this
// user's that nobody else may enter, else /tmp/nocturo-<uid> (made 0700, and
// refused when it is not a real directory of this user's with mode 0700).
// Empty when neither will do.
std::string DefaultEndpointDirectory();

// The endpoint of a class in a directory, for the display whose key is
// display (never written out: only its hash is); empty paths when the name
// would not fit a socket address.
Endpoint EndpointFor(const std::string &directory, const std::u16string &className,
                     std::string_view display);

enum class ProbeResult {
    Serving,      // an instance of this user answered
    Nobody,       // nothing listens (or a stale socket)
    Stranger,     // something answered as another user: refused
    Unresponsive, // something listens but did not answer in time
};

// Connects, checks the server's credentials and asks Ping, waiting up to
// patience for the answer.
ProbeResult Probe(const Endpoint &endpoint, std::chrono::milliseconds patience);

// Whether a client makes sure the server is of its own user. Skipping it is
// for tests only: they play a stranger who does not care, to see the server
// turn it away on its own.
enum class PeerCheck { Required, Skipped };

// Carries one request to the serving instance, which says at once that it
// has taken it; waits up to patience for that, then without a time limit
// until it has been carried out. Nothing when the instance could not be
// reached, is not this user's, did not take the request in time, or went
// away before it answered.
std::optional<std::int64_t> Call(const Endpoint &endpoint, const RemoteRequest &request,
                                 std::chrono::milliseconds patience,
                                 PeerCheck check = PeerCheck::Required);

// The exclusive claim to serve an endpoint; released on destruction (and by
// the kernel when the process dies).
class InstanceClaim {
  public:
    InstanceClaim() = default;
    ~InstanceClaim();
    InstanceClaim(const InstanceClaim &) = delete;
    InstanceClaim &operator=(const InstanceClaim &) = delete;

    // Takes the lock without waiting; false when another process holds it.
    [[nodiscard]] bool TryTake(const Endpoint &endpoint);
    bool Held() const { return lockFd_ >= 0; }

    // Replaces whatever is at the socket path and listens (non-blocking).
    // Returns the listening descriptor, or -1.
    [[nodiscard]] int Listen();
    int ListenFd() const { return listenFd_; }

    // Stops serving: closes the socket and removes its name, then the lock.
    void Release();

  private:
    Endpoint endpoint_;
    int lockFd_ = -1;
    int listenFd_ = -1;
};

enum class FindResult { Serving, Claimed, Stranger, Unresponsive, Failed };

// What a start does before it creates its window: find the instance that
// serves, or take the claim to serve itself. While another process holds the
// claim but does not listen yet (it is starting), waits for it up to limit.
// An instance that does not answer within patience is Unresponsive: the
// start goes on without it.
[[nodiscard]] FindResult FindOrClaim(const Endpoint &endpoint, InstanceClaim &claim,
                                     std::chrono::milliseconds limit,
                                     std::chrono::milliseconds patience);

enum class AcceptResult {
    Nothing, // no connection was pending
    Done,    // a connection was refused, malformed or a Ping answered
    Request, // a request waits in request/connectionFd for Answer
};

// Server side: accepts one pending connection. A peer of another user is
// closed at once; a Ping is answered here; any other request is told it is
// taken and left for the caller to carry out when it sees fit (or dropped,
// when its sender has given up already).
[[nodiscard]] AcceptResult AcceptRequest(int listenFd, RemoteRequest &request, int &connectionFd);

// Answers a request accepted by AcceptRequest and closes the connection.
void Answer(int connectionFd, std::int64_t result);

// Writes all size bytes to a connected socket, with MSG_NOSIGNAL: a peer
// that has gone away is a failed write, not a SIGPIPE.
[[nodiscard]] bool SendAll(int socket, const void *data, std::size_t size);

} // namespace plat::qt
