#include "state/ApplicationLog.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kestrix {
namespace {

class ApplicationLogTest : public ::testing::Test {
protected:
    UUID knownHost = UUID::random();
    std::map<UUID, std::string> catalogue{{knownHost, "  web-1 "}};
    ApplicationLog log{[this](const UUID& id) -> std::optional<std::string> {
        const auto found = catalogue.find(id);
        if (found == catalogue.end()) return std::nullopt;
        return found->second;
    }};

    static AppLogEvent event(std::string message) {
        AppLogEvent value;
        value.source = "SSH";
        value.level = LogRow::Level::ok;
        value.category = LogRow::Category::ssh;
        value.message = std::move(message);
        return value;
    }
};

TEST_F(ApplicationLogTest, RowCopiesTheEventAndResolvesHostNameAndDetails) {
    struct Case {
        std::string name;
        std::optional<std::string> hostName;
        std::optional<UUID> hostID;
        std::optional<std::string> details;
        std::optional<std::string> expectedHostName;
        std::optional<std::string> expectedDetails;
    };
    const UUID unknownHost = UUID::random();
    const std::vector<Case> cases{
        {"event name trimmed", std::string(" \n db \t"), knownHost, std::string(" done \n"), "db", "done"},
        {"blank name falls back to the catalogue, stored as is", std::string(" \n "), knownHost, std::nullopt, "  web-1 ",
         std::nullopt},
        {"missing name falls back to the catalogue", std::nullopt, knownHost, std::string("\n"), "  web-1 ", std::nullopt},
        {"unknown host has no name", std::string(""), unknownHost, std::string("  "), std::nullopt, std::nullopt},
        {"no host at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto input = event("  Connected \n");
        input.hostName = c.hostName;
        input.hostID = c.hostID;
        input.details = c.details;
        input.sessionID = UUID::random();
        input.source = " SFTP ";
        input.level = LogRow::Level::warn;
        input.category = LogRow::Category::sftp;
        const Date before = Date::now();
        log.appendLog(input);
        const Date after = Date::now();

        const LogRow& row = log.logs().front();
        EXPECT_EQ(row.hostName, c.expectedHostName) << c.name;
        EXPECT_EQ(row.details, c.expectedDetails) << c.name;
        EXPECT_EQ(row.hostID, c.hostID) << c.name;
        EXPECT_EQ(row.sessionID, input.sessionID) << c.name;
        EXPECT_EQ(row.source, " SFTP ") << c.name;
        EXPECT_EQ(row.message, "  Connected \n") << c.name;
        EXPECT_EQ(row.level, LogRow::Level::warn) << c.name;
        EXPECT_EQ(row.category, LogRow::Category::sftp) << c.name;
        EXPECT_LE(before, row.timestamp) << c.name;
        EXPECT_LE(row.timestamp, after) << c.name;
    }
}

TEST_F(ApplicationLogTest, HostNameIsResolvedOnceWhenTheRowIsMade) {
    auto input = event("opened");
    input.hostID = knownHost;
    log.appendLog(input);
    catalogue[knownHost] = "renamed";
    log.appendLog(input);
    catalogue.clear();
    log.appendLog(input);

    ASSERT_EQ(log.logs().size(), 3u);
    EXPECT_EQ(log.logs()[2].hostName, "  web-1 ");
    EXPECT_EQ(log.logs()[1].hostName, "renamed");
    EXPECT_EQ(log.logs()[0].hostName, std::nullopt);
}

TEST_F(ApplicationLogTest, KeepsTheNewestRowsFirstUpToTheLimit) {
    int changes = 0;
    log.logsChanged.connect([&] { ++changes; });
    for (int index = 0; index <= 2000; ++index) log.appendLog(event("event " + std::to_string(index)));

    ASSERT_EQ(log.logs().size(), ApplicationLog::rowLimit);
    EXPECT_EQ(log.logs().front().message, "event 2000");
    EXPECT_EQ(log.logs()[1].message, "event 1999");
    EXPECT_EQ(log.logs().back().message, "event 1");
    EXPECT_EQ(changes, 2001);
    EXPECT_NE(log.logs()[0].id, log.logs()[1].id);
}

TEST_F(ApplicationLogTest, RemovingRowsKeepsTheOthersInOrder) {
    for (const char* message : {"one", "two", "three", "four"}) log.appendLog(event(message));
    int changes = 0;
    log.logsChanged.connect([&] { ++changes; });

    log.removeLogs({log.logs()[0].id, log.logs()[2].id, UUID::random()});
    ASSERT_EQ(log.logs().size(), 2u);
    EXPECT_EQ(log.logs()[0].message, "three");
    EXPECT_EQ(log.logs()[1].message, "one");
    EXPECT_EQ(changes, 1);

    log.removeLogs({UUID::random()});
    EXPECT_EQ(changes, 1) << "nothing removed, nothing announced";
}

TEST_F(ApplicationLogTest, SecretsInMessageAndDetailsAreMasked) {
    auto input = event("sshpass -p hunter2 ssh root@web");
    input.details = "\n curl -H 'Authorization: Bearer abc.def' https://bob:pw@example.com \n";
    log.appendLog(input);

    const LogRow& row = log.logs().front();
    EXPECT_EQ(row.message, "sshpass -p [REDACTED] ssh root@web");
    EXPECT_EQ(row.details, "curl -H 'Authorization: Bearer [REDACTED]' https://[REDACTED]:[REDACTED]@example.com");
}

}  // namespace
}  // namespace kestrix
