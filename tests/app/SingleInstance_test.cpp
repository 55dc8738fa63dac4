/*
 * Checks that one running program takes the claim on a socket and that a later start hands over to
 * it and leaves. The first test makes both claims inside one process, while the second starts the
 * real executable against a claim held here. In both, the holder's callback raises a counter, and
 * the tests turn the event loop until it reads 1.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "app/SingleInstance.hpp"

namespace kestrix::app {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    int argc_ = 1;
    // 17 characters plus the terminating null fill the 18 bytes.
    char name_[18] = "kestrix_app_tests";
    char* argv_[2] = {name_, nullptr};
    // Declared last because QApplication keeps references to argc_ and argv_, which must be built
    // before it and outlive it.
    QApplication application_{argc_, argv_};
};

TEST_F(SingleInstanceTest, ASecondStartHandsOverToTheFirst) {
    const QString socket = SingleInstance::defaultSocketName();
    ASSERT_TRUE(socket.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR"))) << socket.toStdString();
    struct Case {
        const char* name;
        bool staleFileFirst;
    };
    for (const auto& c : {Case{"fresh", false}, Case{"left behind by a crash", true}}) {
        if (c.staleFileFirst) {
            // Opening for writing creates a plain file at the socket's path; closing it at the end
            // of this block leaves it there for the claim to meet.
            QFile stale(socket);
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly)) << c.name;
        }
        // Declared before `first`, so the counter outlives the callback that refers to it.
        int activations = 0;
        SingleInstance first(socket);
        ASSERT_EQ(first.claim([&] { ++activations; }), SingleInstance::Outcome::primary) << c.name;
        SingleInstance second(socket);
        EXPECT_EQ(second.claim([] { ADD_FAILURE() << "the second start must not listen"; }), SingleInstance::Outcome::handedOver)
            << c.name;
        EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; })) << c.name;
    }
}

TEST_F(SingleInstanceTest, TheProgramStartedAgainActivatesTheRunningOneAndEnds) {
    int activations = 0;
    SingleInstance running;
    ASSERT_EQ(running.claim([&] { ++activations; }), SingleInstance::Outcome::primary);

    QProcess second;
    // Starting from the full environment keeps XDG_RUNTIME_DIR, under which the default socket
    // lies, the same for both processes.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(KESTRIX_APP_EXECUTABLE), {});
    ASSERT_TRUE(second.waitForStarted());
    // The running one must answer while the other waits, so the loop turns until the other has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 60000));
    // The expectation above does not end the test on a timeout, so a child still running is killed
    // and reaped before its exit is read.
    if (second.state() != QProcess::NotRunning) {
        second.kill();
        second.waitForFinished();
    }
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }));
}

}  // namespace
}  // namespace kestrix::app
