#include "platform/ChildProcess.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/writable_pipe.hpp>
#include <boost/asio/connect_pipe.hpp>
#include <boost/process/v2/stdio.hpp>

namespace kestrix {
namespace {

namespace asio = boost::asio;
namespace bp = boost::process::v2;

// An Asio service that writes a byte to its pipe whenever a forked child tells it of the fork.
class ForkWitness : public asio::execution_context::service {
public:
    using key_type = ForkWitness;
    static inline asio::execution_context::id id;

    explicit ForkWitness(asio::execution_context& context) : service(context) {
        if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
    }
    ~ForkWitness() override {
        for (int fd : pipe_) {
            if (fd >= 0) ::close(fd);
        }
    }

    // Whether any child said it was told of its fork.
    bool toldInAChild() const {
        char byte = 0;
        return ::read(pipe_[0], &byte, 1) == 1;
    }

private:
    void shutdown() override {}
    void notify_fork(asio::execution_context::fork_event event) override {
        if (event != asio::execution_context::fork_child) return;
        const char byte = 'c';
        [[maybe_unused]] const auto written = ::write(pipe_[1], &byte, 1);
    }

    int pipe_[2]{-1, -1};
};

TEST(ExecOnlyLauncher, TheChildRunsTheProgramWithItsEnvironmentAndNeverCallsTheParentsServices) {
    asio::io_context io;
    const auto& witness = asio::make_service<ForkWitness>(io);
    asio::readable_pipe output(io);
    asio::writable_pipe childOutput(io);
    asio::connect_pipe(output, childOutput);

    ChildEnvironment environment({"KESTRIX_CHILD_WORD=from the parent"});
    bp::process child = ExecOnlyLauncher{}(io, "/bin/sh", std::vector<std::string>{"-c", "printf '%s' \"$KESTRIX_CHILD_WORD\""},
                                           bp::process_stdio{nullptr, childOutput, nullptr}, environment,
                                           CloseOtherDescriptors{});
    childOutput.close();
    std::string said;
    boost::system::error_code ended;
    asio::read(output, asio::dynamic_buffer(said), ended);
    EXPECT_EQ(ended, asio::error::eof);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(said, "from the parent");
    EXPECT_FALSE(witness.toldInAChild());
}

TEST(ExecOnlyLauncher, AProgramThatCannotRunFailsTheLaunchWithTheExecError) {
    asio::io_context io;
    try {
        (void)ExecOnlyLauncher{}(io, "/nonexistent/kestrix-no-such-program", std::vector<std::string>{});
        FAIL() << "the launch succeeded";
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
    // The failed child was reaped: no child of this test is left, ended or not.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace kestrix
