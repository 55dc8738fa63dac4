#include "model/AppLanguage.hpp"

#include <gtest/gtest.h>

#include "model/SSHConnectionTestResult.hpp"

namespace kestrix {
namespace {

TEST(DisplayPreferences, RawValuesAreExact) {
    EXPECT_EQ(fromRawValue<AppLanguage>("de"), AppLanguage::german);
    EXPECT_EQ(fromRawValue<AppLanguage>("DE"), std::nullopt);
    EXPECT_EQ(fromRawValue<AppLanguage>("de_DE"), std::nullopt);
    EXPECT_EQ(fromRawValue<AppLanguage>("german"), std::nullopt);
    EXPECT_EQ(localeIdentifier(AppLanguage::romanian), "ro_RO");
    EXPECT_EQ(allCases<AppDateFormatPreference>(), (std::array{AppDateFormatPreference::dayMonthYear,
                                                               AppDateFormatPreference::monthDayYear,
                                                               AppDateFormatPreference::yearMonthDay}));
    EXPECT_EQ(datePattern(AppDateFormatPreference::monthDayYear), "MM/dd/yyyy");
    EXPECT_EQ(timePattern(AppTimeFormatPreference::twelveHour), "h:mm a");
}

TEST(DisplayPreferences, JSONIsTheRawValue) {
    constexpr auto dates = DateCoding::secondsSinceReferenceDate;
    EXPECT_EQ(toJSON(AppTimeFormatPreference::twentyFourHour, dates), "twentyFourHour");
    EXPECT_EQ(fromJSON<AppLanguage>(nlohmann::json("ro"), dates), AppLanguage::romanian);
    EXPECT_EQ(fromJSON<AppDateFormatPreference>(nlohmann::json("yearMonthDay"), dates), AppDateFormatPreference::yearMonthDay);
    EXPECT_THROW(fromJSON<AppLanguage>(nlohmann::json("RO"), dates), JSONDecodingError);
    EXPECT_THROW(fromJSON<AppTimeFormatPreference>(nlohmann::json(24), dates), JSONDecodingError);
}

TEST(ConnectionTestResult, AbsentAndEmptyDiffer) {
    SSHConnectionTestResult a{false, SSHConnectionTestResult::Stage::hostKey, "changed", 12, "own", std::nullopt, "SHA256:x"};
    auto b = a;
    b.remoteBanner = "";
    EXPECT_NE(a, b);
    EXPECT_NE(hashValue(a), hashValue(b));
    b.remoteBanner.reset();
    EXPECT_EQ(a, b);
    EXPECT_EQ(rawValue(SSHConnectionTestResult::Stage::hostKey), "hostKey");
}

}  // namespace
}  // namespace kestrix
