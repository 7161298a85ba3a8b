// SPDX-License-Identifier: MIT
// One instance per user and display, with real processes: the peer program
// plays the running instance and the second starts.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "nocturo/display.h"
#include "nocturo/instance.h"

extern char **environ;

namespace {

constexpr const char *kClass = "Nocturo 1.0";
constexpr int kPatienceMs = 10000;

// The environment of this process with some variables set ("NAME=value").
std::vector<std::string> EnvironmentWith(const std::vector<std::string> &settings) {
    std::vector<std::string> environment(settings);
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('=') + 1);
        if (std::none_of(settings.begin(), settings.end(),
                         [&](const std::string &s) { return s.rfind(name, 0) == 0; }))
            environment.push_back(variable);
    }
    return environment;
}

// A child process whose standard output is read line by line.
class Peer {
  public:
    explicit Peer(std::vector<std::string> arguments, bool asNobody = false,
                  const std::vector<std::string> &settings = {}) {
        std::vector<std::string> command;
        if (asNobody)
            command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                       "--"};
        command.push_back(NOCTURO_QT_PEER);
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (std::string &word : command)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = EnvironmentWith(settings);
        std::vector<char *> envp;
        for (std::string &variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        int pipe[2];
        if (pipe2(pipe, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipe[1]);
        fd_ = pipe[0];
    }

    ~Peer() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0)
            close(fd_);
    }

    // Waits until the peer has printed this line; false after timeoutMs.
    bool WaitFor(const std::string &line, int timeoutMs = kPatienceMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (std::find(lines_.begin(), lines_.end(), line) != lines_.end())
                return true;
            if (std::chrono::steady_clock::now() >= deadline || !ReadSome(20))
                return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
        }
    }

    // Everything printed within the next ms milliseconds, or until it ends.
    const std::vector<std::string> &Gather(int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (Drain() && std::chrono::steady_clock::now() < deadline && ReadSome(20)) {
        }
        return lines_;
    }

    // The exit code, or -1 when it has not ended within timeoutMs.
    int Wait(int timeoutMs = kPatienceMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!exited_) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exited_ = true;
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return -1;
            (void)ReadSome(20);
        }
        (void)Drain();
        return code_;
    }

    bool Running() {
        if (exited_)
            return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return !exited_;
    }

    void Terminate() {
        if (pid_ > 0 && !exited_)
            kill(pid_, SIGTERM);
        (void)Wait();
    }

    // Stops the process, as a debugger or a hung system call would.
    void Stop() { kill(pid_, SIGSTOP); }
    void Continue() { kill(pid_, SIGCONT); }

    const std::vector<std::string> &Lines() const { return lines_; }

  private:
    // Reads all that is there already; false at end of output.
    bool Drain() {
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0)
                return true;
            if (!ReadSome(0))
                return false;
        }
    }

    // Reads what is there (waiting up to ms); false at end of output.
    bool ReadSome(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return true;
        char chunk[4096];
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        partial_.append(chunk, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = partial_.find('\n')) != std::string::npos) {
            lines_.push_back(partial_.substr(0, end));
            partial_.erase(0, end + 1);
        }
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    bool exited_ = false;
    int code_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
};

class InstanceTest : public testing::Test {
  protected:
    std::string Dir() const { return directory.path().toStdString(); }

    // The endpoint a peer started with this process's environment serves.
    plat::qt::Endpoint EndpointOfThisDisplay() const {
        return plat::qt::EndpointFor(Dir(), u"Nocturo 1.0", plat::qt::ThisDisplay());
    }

    void Release() {
        QFile release(directory.filePath(QStringLiteral("release")));
        ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    }

    // Ends a serving peer the way a close box would, from another process
    // started in the same environment as it.
    void CloseInstance(Peer &server, const std::vector<std::string> &settings = {}) {
        Peer closer({"close", Dir(), kClass}, false, settings);
        EXPECT_EQ(closer.Wait(), 0);
        EXPECT_EQ(server.Wait(), 0);
        EXPECT_TRUE(server.WaitFor("quit", 0));
    }

    QTemporaryDir directory;
};

// The lines of a serving peer that tell what its window went through.
std::vector<std::string> Events(const std::vector<std::string> &lines) {
    std::vector<std::string> events;
    for (const std::string &line : lines) {
        if (line != "serving" && line != "quit" && line != "close" &&
            line.rfind("remote send 2", 0) != 0)
            events.push_back(line);
    }
    return events;
}

TEST_F(InstanceTest, SecondStartForwardsItsTextThenShowsAndBringsForward) {
    Peer server({"start", Dir(), kClass});
    ASSERT_TRUE(server.WaitFor("serving"));
    Release(); // the prompt of the forwarded command ends at once

    Peer second({"start", Dir(), kClass, "/home/user/a b.noc"});
    ASSERT_EQ(second.Wait(), 0);
    EXPECT_EQ(second.Lines(), (std::vector<std::string>{"found", "sent 1", "shown 1",
                                                        "foreground 1", "forwarded"}));
    // Every step was over in the instance before the second start went on.
    EXPECT_EQ(
        Events(server.Gather(0)),
        (std::vector<std::string>{"command 65638 /home/user/a b.noc", "done /home/user/a b.noc",
                                  "remote send 4 65638", "remote show 10", "remote foreground"}));
    CloseInstance(server);
}

TEST_F(InstanceTest, SecondStartWithoutArgumentOnlyShowsAndBringsForward) {
    Peer server({"start", Dir(), kClass});
    ASSERT_TRUE(server.WaitFor("serving"));
    Peer second({"start", Dir(), kClass});
    ASSERT_EQ(second.Wait(), 0);
    EXPECT_EQ(second.Lines(),
              (std::vector<std::string>{"found", "shown 1", "foreground 1", "forwarded"}));
    EXPECT_EQ(Events(server.Gather(0)),
              (std::vector<std::string>{"remote show 10", "remote foreground"}));
    CloseInstance(server);
}

TEST_F(InstanceTest, CommandArrivingDuringAPromptWaitsUntilThePromptIsOver) {
    Peer server({"start", Dir(), kClass});
    ASSERT_TRUE(server.WaitFor("serving"));
    Peer first({"start", Dir(), kClass, "first"});
    ASSERT_TRUE(server.WaitFor("command 65638 first"));

    // The instance still answers "who is there" while its prompt is up...
    Peer second({"start", Dir(), kClass, "second"});
    ASSERT_TRUE(second.WaitFor("found"));
    // ...but the command itself waits.
    const std::vector<std::string> during = server.Gather(300);
    EXPECT_EQ(std::count(during.begin(), during.end(), "command 65638 second"), 0);
    EXPECT_TRUE(second.Running());
    EXPECT_TRUE(first.Running());

    Release();
    ASSERT_TRUE(server.WaitFor("command 65638 second"));
    Release();
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    // One command after the other, each shown and raised after its own; a
    // start whose show was not asked yet may wait for the next prompt.
    std::vector<std::string> commands;
    std::vector<std::string> events = Events(server.Gather(0));
    for (const std::string &event : events) {
        if (event.rfind("command", 0) == 0 || event.rfind("done", 0) == 0)
            commands.push_back(event);
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"command 65638 first", "done first",
                                                  "command 65638 second", "done second"}));
    EXPECT_EQ(std::count(events.begin(), events.end(), "remote show 10"), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "remote foreground"), 2);
    const auto firstShow = std::find(events.begin(), events.end(), "remote show 10");
    EXPECT_GT(firstShow - events.begin(),
              std::find(events.begin(), events.end(), "done first") - events.begin());
    CloseInstance(server);
}

TEST_F(InstanceTest, EndpointLeftByACrashedInstanceIsTakenOver) {
    const plat::qt::Endpoint endpoint = EndpointOfThisDisplay();
    ASSERT_FALSE(endpoint.socketPath.empty());
    // A socket name nobody listens on, and a lock file nobody holds.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, endpoint.socketPath.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    close(fd);
    QFile lock(QString::fromStdString(endpoint.lockPath));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();

    Peer server({"start", Dir(), kClass});
    ASSERT_TRUE(server.WaitFor("serving"));
    Peer second({"find", Dir(), kClass});
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(second.Lines(), (std::vector<std::string>{"found"}));
    CloseInstance(server);
    // A clean end leaves no socket behind.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(endpoint.socketPath)));
}

TEST_F(InstanceTest, StartsAtTheSameMomentEndWithOneInstance) {
    std::vector<std::unique_ptr<Peer>> starts;
    for (int i = 0; i < 6; ++i)
        starts.push_back(std::make_unique<Peer>(std::vector<std::string>{"start", Dir(), kClass}));
    Peer *server = nullptr;
    int forwarded = 0;
    for (auto &start : starts) {
        const std::vector<std::string> &lines = start->Gather(0);
        // Each one either serves (and keeps running) or forwards and ends.
        for (int waited = 0; waited < kPatienceMs && start->Lines().empty(); waited += 50)
            (void)start->Gather(50);
        ASSERT_FALSE(lines.empty());
        if (lines.front() == "serving") {
            EXPECT_EQ(server, nullptr) << "two instances serve";
            server = start.get();
        } else {
            EXPECT_EQ(start->Wait(), 0);
            EXPECT_EQ(start->Lines().back(), "forwarded");
            ++forwarded;
        }
    }
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(forwarded, 5);
    CloseInstance(*server);
}

// The peers draw offscreen, which is keyed on both variables: DISPLAY tells
// their displays apart here as it tells X displays apart in a session.
TEST_F(InstanceTest, EachDisplayOfAUserHasItsOwnInstance) {
    const std::vector<std::string> first{"DISPLAY=:1", "WAYLAND_DISPLAY="};
    const std::vector<std::string> other{"DISPLAY=:2", "WAYLAND_DISPLAY="};
    Peer server({"start", Dir(), kClass}, false, first);
    ASSERT_TRUE(server.WaitFor("serving"));

    // A start on another display opens its window there, where it is seen.
    Peer elsewhere({"start", Dir(), kClass, "/home/user/b.noc"}, false, other);
    ASSERT_TRUE(elsewhere.WaitFor("serving"));
    EXPECT_EQ(elsewhere.Lines(), (std::vector<std::string>{"serving"}));

    // One on the first display's other screen still reaches the first.
    Release();
    Peer second({"start", Dir(), kClass, "/home/user/a.noc"}, false, {"DISPLAY=:1.0"});
    ASSERT_EQ(second.Wait(), 0);
    EXPECT_EQ(second.Lines().back(), "forwarded");
    const std::vector<std::string> events = Events(server.Gather(0));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "command 65638 /home/user/a.noc");
    EXPECT_EQ(Events(elsewhere.Gather(100)), std::vector<std::string>{});

    CloseInstance(server, first);
    CloseInstance(elsewhere, other);
}

TEST_F(InstanceTest, AStoppedInstanceHoldsUpAStartOnlyForItsPatience) {
    Peer server({"start", Dir(), kClass});
    ASSERT_TRUE(server.WaitFor("serving"));
    server.Stop();
    const std::vector<std::string> impatient{"NOCTURO_PEER_PATIENCE_MS=300"};

    // Its socket still takes connections, but nothing answers them: the start
    // opens a window of its own, where its container is not lost.
    const auto started = std::chrono::steady_clock::now();
    Peer second({"start", Dir(), kClass, "/home/user/a.noc"}, false, impatient);
    ASSERT_TRUE(second.WaitFor("serving", 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));

    // A request it did not take in time is given up, and stays given up once
    // the instance runs again.
    Peer caller({"call", Dir(), kClass, "/tmp/x.noc"}, false, impatient);
    EXPECT_EQ(caller.Wait(5000), 0);
    EXPECT_EQ(caller.Lines(), (std::vector<std::string>{"refused"}));
    server.Continue();
    Peer finder({"find", Dir(), kClass});
    EXPECT_EQ(finder.Wait(), 0);
    EXPECT_EQ(finder.Lines(), (std::vector<std::string>{"found"}));
    EXPECT_EQ(Events(server.Gather(300)), std::vector<std::string>{});

    CloseInstance(server);
    second.Terminate();
}

TEST_F(InstanceTest, ProcessOfAnotherUserCanNeitherReachNorPassForTheInstance) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    // A directory both users may enter, so that only the credential checks
    // stand between them.
    ASSERT_EQ(chmod(directory.path().toLocal8Bit().constData(), 01777), 0);
    const plat::qt::Endpoint endpoint = EndpointOfThisDisplay();

    {
        Peer server({"start", Dir(), kClass});
        ASSERT_TRUE(server.WaitFor("serving"));
        ASSERT_EQ(chmod(endpoint.socketPath.c_str(), 0777), 0);
        // Turned away by its own check, and by the instance's when it skips it.
        for (const char *mode : {"call", "barge"}) {
            Peer stranger({mode, Dir(), kClass, "/tmp/x.noc"}, /*asNobody=*/true);
            EXPECT_EQ(stranger.Wait(), 0);
            EXPECT_EQ(stranger.Lines(), (std::vector<std::string>{"refused"})) << mode;
        }
        // The instance still serves its own user, and never saw the stranger.
        Peer second({"start", Dir(), kClass});
        EXPECT_EQ(second.Wait(), 0);
        EXPECT_EQ(Events(server.Gather(0)),
                  (std::vector<std::string>{"remote show 10", "remote foreground"}));
        CloseInstance(server);
    }
    {
        QFile::remove(QString::fromStdString(endpoint.lockPath));
        Peer impostor({"start", Dir(), kClass}, /*asNobody=*/true);
        ASSERT_TRUE(impostor.WaitFor("serving"));
        Peer finder({"find", Dir(), kClass});
        EXPECT_EQ(finder.Wait(), 0);
        EXPECT_EQ(finder.Lines(), (std::vector<std::string>{"none"}));
        Peer caller({"call", Dir(), kClass, "/tmp/x.noc"});
        EXPECT_EQ(caller.Wait(), 0);
        EXPECT_EQ(caller.Lines(), (std::vector<std::string>{"refused"}));
        EXPECT_EQ(Events(impostor.Gather(100)), std::vector<std::string>{});
        impostor.Terminate();
    }
}

TEST(CommandLineTest, TokensWithBlanksAreQuoted) {
    Peer peer({"cmdline", "/home/user/my file.noc", "plain", "tab\there", ""});
    ASSERT_EQ(peer.Wait(), 0);
    ASSERT_EQ(peer.Lines().size(), 1u);
    EXPECT_EQ(peer.Lines()[0], std::string(NOCTURO_QT_PEER) +
                                   " cmdline \"/home/user/my file.noc\" plain \"tab\there\" \"\"");
}

} // namespace
