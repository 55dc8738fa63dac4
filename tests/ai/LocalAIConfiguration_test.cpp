/*
 * Pins the stored JSON text of the configuration and how strictly it is read back. One test
 * compares the exact string and decodes it again, the other feeds damaged variants and expects no
 * configuration at all instead of one patched up with defaults.
 */
#include "ai/LocalAIConfiguration.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrix {
namespace {

TEST(LocalAIConfigurationTest, StoredFormKeepsKeyOrderAndRoundTrips) {
    LocalAIConfiguration configuration;
    configuration.isEnabled = true;
    // Listed in the opposite order to the expected text, which shows that the stored order does
    // not follow the order given here.
    configuration.enabledCommands = {LocalAICommand::macroFromThis, LocalAICommand::fix};
    configuration.responseLanguage = LocalAIResponseLanguage::german;
    const auto json = localAIConfigurationJSON(configuration);
    EXPECT_EQ(json,
              R"({"isEnabled":true,"enabledCommands":["fix","macroFromThis"],"collectTrainingExamples":false,)"
              R"("responseLanguage":"german","onDeviceFallbackEnabled":false})");
    EXPECT_EQ(localAIConfigurationFromJSON(json), configuration);
}

TEST(LocalAIConfigurationTest, DecodingNeedsEveryKeyWithItsType) {
    // In turn: a missing last key, an unknown command beside a known one, a string for a boolean,
    // an unknown language, a string for the array, then a top level that is no object and text
    // that is no JSON.
    const std::vector<std::string> invalid{
        R"({"isEnabled":true,"enabledCommands":[],"collectTrainingExamples":false,"responseLanguage":"english"})",
        R"({"isEnabled":true,"enabledCommands":["fix","reboot"],"collectTrainingExamples":false,"responseLanguage":"english","onDeviceFallbackEnabled":false})",
        R"({"isEnabled":"yes","enabledCommands":[],"collectTrainingExamples":false,"responseLanguage":"english","onDeviceFallbackEnabled":false})",
        R"({"isEnabled":true,"enabledCommands":[],"collectTrainingExamples":false,"responseLanguage":"French","onDeviceFallbackEnabled":false})",
        R"({"isEnabled":true,"enabledCommands":"fix","collectTrainingExamples":false,"responseLanguage":"english","onDeviceFallbackEnabled":false})",
        "[]",
        "not json",
    };
    for (const auto& json : invalid) {
        SCOPED_TRACE(json);
        EXPECT_EQ(localAIConfigurationFromJSON(json), std::nullopt);
    }
}

}  // namespace
}  // namespace kestrix
