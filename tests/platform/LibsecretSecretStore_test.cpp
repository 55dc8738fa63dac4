#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/LibsecretSecretStore.hpp"

extern char** environ;

namespace kestrix {
namespace {

// Starts a program without a shell, feeds `input` on its standard input and waits for it.
int runWithInput(const std::vector<std::string>& command, const std::string& input) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    std::vector<char*> argv;
    std::vector<std::string> copy = command;
    for (auto& part : copy) argv.push_back(part.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    if (spawned != 0) {
        ::close(pipeFds[1]);
        return -1;
    }
    [[maybe_unused]] const auto written = ::write(pipeFds[1], input.data(), input.size());
    ::close(pipeFds[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A private session bus (what dbus-run-session starts) for the duration of one test.
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        char* argv[] = {const_cast<char*>("/usr/bin/dbus-daemon"), const_cast<char*>("--session"), const_cast<char*>("--nofork"),
                        const_cast<char*>("--print-address=1"), nullptr};
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            pid_ = -1;
            return;
        }
        // The daemon prints its address once it listens; the read ends at that newline or at its exit.
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') address_.push_back(c);
        ::close(out[0]);
    }
    ~PrivateSessionBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

TEST(LibsecretSecretStoreTest, StoresReadsAndDeletesAgainstGnomeKeyring) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    // A fresh login keyring in the test's private XDG data folder, unlocked with a throwaway password.
    ASSERT_EQ(runWithInput({"/usr/bin/gnome-keyring-daemon", "--unlock", "--components=secrets"}, "kestrix-test-keyring"), 0);

    LibsecretSecretStore store;
    const std::string service = "com.ostren.quaybox.Kestrix.networkProxy.password";
    EXPECT_FALSE(store.get(service, "socks5:u@proxy:1080"));
    store.set(service, "socks5:u@proxy:1080", "pa55 word ă");
    store.set(service, "socks5:U@proxy:1080", "other");
    EXPECT_EQ(store.get(service, "socks5:u@proxy:1080"), "pa55 word ă");
    store.set(service, "socks5:u@proxy:1080", "replaced");
    EXPECT_EQ(store.get(service, "socks5:u@proxy:1080"), "replaced");
    store.remove(service, "socks5:u@proxy:1080");
    EXPECT_FALSE(store.get(service, "socks5:u@proxy:1080"));
    EXPECT_EQ(store.get(service, "socks5:U@proxy:1080"), "other");
    store.remove(service, "never-stored");
}

TEST(LibsecretSecretStoreTest, FailsClearlyWithoutSecretService) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrix-test-bus", 1);
    LibsecretSecretStore store;
    try {
        store.set("com.ostren.quaybox.Kestrix.ssh.password", "a", "secret");
        FAIL() << "stored without a Secret Service";
    } catch (const SecretStoreError& error) {
        EXPECT_NE(std::string(error.what()).find("Secret Service unavailable"), std::string::npos) << error.what();
    }
    EXPECT_THROW(store.get("com.ostren.quaybox.Kestrix.ssh.password", "a"), SecretStoreError);
}

}  // namespace
}  // namespace kestrix
