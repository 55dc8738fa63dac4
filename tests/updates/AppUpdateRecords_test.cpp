/*
 * Checks the decoding of update answers from JSON and the small value types around them. Most rows
 * go through decodeLatestResponse, which takes a body and a fallback channel and either returns an
 * answer or throws AppUpdateDecodingError. The decoder is lenient about key names, value types and
 * nesting, so the tables mainly fix which key wins and when a bad value is passed over. The last
 * tests cover channel words, display text, identity and check status.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "updates/AppUpdateRecords.hpp"

namespace kestrix {
namespace {

using Check = std::function<void(const AppUpdateLatestResponse&)>;

// One body with its own check, since the rows look at different fields of the answer. The name
// goes into the trace, and the fallback is the channel the answer takes when the body gives no
// known one.
struct DecodingCase {
    std::string name;
    std::string body;
    AppUpdateChannel fallback;
    Check check;
};

// Several keys can hold the same fact, and they are tried in order. An unusable value passes on to
// the next key: "lots" is no number, so rollout_percent "+40" gives 40, and "yesterday" gives way
// to published_at. A null wrapper is passed over too, but an object found under "data" ends the
// search even without a version, so the version under "result" is not used and latest stays empty.
TEST(AppUpdateRecords, DecodesAnswersLeniently) {
    // Where a row tests the channel word, the fallback is chosen to tell the outcomes apart: "
    // Production " must give stable although the fallback is beta. For the dates, 14:30 at +0200
    // is 12:30 UTC, which is 1749558600 seconds; the ISO row names the same moment plus half a
    // second, so fractions have to survive. The "v" before a version is dropped only if something
    // follows it, so "V" alone stays.
    const std::vector<DecodingCase> cases{
        {"empty object", "{}", AppUpdateChannel::beta,
         [](const AppUpdateLatestResponse& r) {
             // An empty object is a valid answer without a release, and a missing rollout means
             // 100 percent.
             EXPECT_EQ(r, (AppUpdateLatestResponse{AppUpdateChannel::beta, std::nullopt, std::nullopt, 100}));
         }},
        {"channel word with blanks", R"({"channel":"  Production "})", AppUpdateChannel::beta,
         [](const AppUpdateLatestResponse& r) { EXPECT_EQ(r.channel, AppUpdateChannel::stable); }},
        {"unknown channel falls back", R"({"channel":"nightly"})", AppUpdateChannel::beta,
         [](const AppUpdateLatestResponse& r) { EXPECT_EQ(r.channel, AppUpdateChannel::beta); }},
        {"numeric version", R"({"latest":{"version":3}})", AppUpdateChannel::stable,
         [](const AppUpdateLatestResponse& r) { EXPECT_EQ(r.latest->version, "3"); }},
        {"v prefix dropped", R"({"latest":{"version":" v2.1.0 "}})", AppUpdateChannel::stable,
         [](const AppUpdateLatestResponse& r) { EXPECT_EQ(r.latest->version, "2.1.0"); }},
        {"lone V kept", R"({"latest":{"version":"V"}})", AppUpdateChannel::stable,
         [](const AppUpdateLatestResponse& r) { EXPECT_EQ(r.latest->version, "V"); }},
        {"top-level name is the version", R"({"name":"4.0"})", AppUpdateChannel::stable,
         [](const AppUpdateLatestResponse& r) { EXPECT_EQ(r.latest->version, "4.0"); }},
        {"answer-shaped data ends the search", R"({"data":{"notes":"x"},"result":{"version":"9"}})",
         AppUpdateChannel::stable, [](const AppUpdateLatestResponse& r) { EXPECT_FALSE(r.latest); }},
        {"nested answer gives its release", R"({"latest":{"channel":"beta","latest":{"version":"5.1"}}})",
         AppUpdateChannel::stable,
         [](const AppUpdateLatestResponse& r) {
             // ASSERT_TRUE leaves only this lambda, which is enough to keep the next line from
             // reading an empty optional.
             ASSERT_TRUE(r.latest);
             EXPECT_EQ(r.latest->version, "5.1");
             // Only the release is taken from the inner answer. Its "beta" is ignored, and with no
             // channel at the top level the fallback stands.
             EXPECT_EQ(r.channel, AppUpdateChannel::stable);
         }},
        {"null wrapper passes to the next key", R"({"latest":null,"release":{"version":"1.1"}})", AppUpdateChannel::stable,
         [](const AppUpdateLatestResponse& r) { EXPECT_EQ(r.latest->version, "1.1"); }},
        {"rollout text truncated", R"({"rollout":"25.9"})", AppUpdateChannel::stable,
         [](const AppUpdateLatestResponse& r) { EXPECT_EQ(r.rolloutPercent, 25); }},
        {"negative rollout kept", R"({"rolloutPercent":-5})", AppUpdateChannel::stable,
         [](const AppUpdateLatestResponse& r) { EXPECT_EQ(r.rolloutPercent, -5); }},
        {"unreadable rollout passes to the next key", R"({"rolloutPercent":"lots","rollout_percent":"+40"})",
         AppUpdateChannel::stable, [](const AppUpdateLatestResponse& r) { EXPECT_EQ(r.rolloutPercent, 40); }},
        {"address with inner blank passes to url",
         R"({"latest":{"version":"1","downloadUrl":"https://a b/x","url":" https://kestrix.app/d "}})",
         AppUpdateChannel::stable,
         [](const AppUpdateLatestResponse& r) { EXPECT_EQ(r.latest->downloadURL, "https://kestrix.app/d"); }},
        {"build trimmed", R"({"latest":{"version":"1","build":" 120 "}})", AppUpdateChannel::stable,
         [](const AppUpdateLatestResponse& r) { EXPECT_EQ(r.latest->build, "120"); }},
        {"boolean build passed over", R"({"latest":{"version":"1","build":true}})", AppUpdateChannel::stable,
         [](const AppUpdateLatestResponse& r) { EXPECT_FALSE(r.latest->build); }},
        {"feed address and signature", R"({"appcast_url":"https://kestrix.app/f.xml","latest":{"version":"1","ed_signature":"c2ln"}})",
         AppUpdateChannel::stable,
         [](const AppUpdateLatestResponse& r) {
             // The feed address belongs to the answer as a whole, the signature to the release
             // inside it.
             EXPECT_EQ(r.feedURL, "https://kestrix.app/f.xml");
             EXPECT_EQ(r.latest->installerSignature, "c2ln");
         }},
        {"RFC 822 date equals seconds", R"({"latest":{"version":"1","pubDate":"Tue, 10 Jun 2025 14:30:00 +0200"}})",
         AppUpdateChannel::stable,
         [](const AppUpdateLatestResponse& r) { EXPECT_EQ(r.latest->publishedAt, Date::fromUnixSeconds(1749558600)); }},
        {"unparsable date passes to the next key",
         R"({"latest":{"version":"1","publishedAt":"yesterday","published_at":"2025-06-10T12:30:00.500Z"}})",
         AppUpdateChannel::stable,
         [](const AppUpdateLatestResponse& r) { EXPECT_EQ(r.latest->publishedAt, Date::fromUnixSeconds(1749558600.5)); }},
        {"size as text", R"({"latest":{"version":"1","size":"2048"}})", AppUpdateChannel::stable,
         [](const AppUpdateLatestResponse& r) { EXPECT_EQ(r.latest->sizeBytes, 2048); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        testCase.check(decodeLatestResponse(testCase.body, testCase.fallback));
    }
}

TEST(AppUpdateRecords, RefusesWhatIsNoAnswer) {
    // An object without any version is accepted, as "{}" shows above, but one whose version and
    // name are present and unusable is refused: blanks only, or a boolean next to an empty name.
    // An array or a bare string is refused even though it is valid JSON.
    for (const std::string body : {R"([{"version":"1"}])", "not json", R"({"version":"  "})", R"("1.0")",
                                   R"({"version":false,"name":""})"}) {
        SCOPED_TRACE(body);
        EXPECT_THROW(decodeLatestResponse(body, AppUpdateChannel::stable), AppUpdateDecodingError);
    }
}

TEST(AppUpdateRecords, ChannelWordsAndUnknownWord) {
    // Blanks, line ends and letter case don't matter for a channel word.
    EXPECT_EQ(parseAppUpdateChannel(" PRE-RELEASE\n"), AppUpdateChannel::beta);
    EXPECT_EQ(parseAppUpdateChannel("public"), AppUpdateChannel::stable);
    try {
        parseAppUpdateChannel(" nightly");
        // FAIL records the failure and returns from the test, so the handler below doesn't hide
        // it.
        FAIL() << "no error";
    } catch (const AppUpdateDecodingError& error) {
        // The message quotes the word as it was given, untrimmed, hence two blanks after the
        // colon.
        EXPECT_STREQ(error.what(), "Canal update necunoscut:  nightly");
    }
}

TEST(AppUpdateRecords, DisplayVersionAndIdentity) {
    AppUpdateRelease release{.version = "1.4", .build = "120"};
    EXPECT_EQ(release.displayVersion(), "v1.4 (120)");
    // A build of blanks counts as no build, so the parentheses go as well.
    release.build = "  ";
    EXPECT_EQ(release.displayVersion(), "v1.4");
    // The identity joins the parts that are present with ":". Missing parts leave no empty place,
    // so a version alone is just "1.4".
    EXPECT_EQ(AppUpdateRelease{.version = "1.4"}.id(), "1.4");
    // The extra parentheses keep the macro from splitting the initializer at its commas.
    EXPECT_EQ((AppUpdateRelease{.version = "1.4", .build = "7", .downloadURL = "https://kestrix.app/d"}.id()),
              "1.4:7:https://kestrix.app/d");
}

// What a status carries depends on its state: before the first check it has no channel, during a
// check it has a channel but no date, and after a failure it has both.
TEST(AppUpdateRecords, StatusCarriesChannelAndDate) {
    const auto date = Date::fromUnixSeconds(1000);
    EXPECT_FALSE(AppUpdateCheckStatus::notChecked().channel());
    EXPECT_FALSE(AppUpdateCheckStatus::checking(AppUpdateChannel::beta).checkedAt());
    EXPECT_EQ(AppUpdateCheckStatus::checking(AppUpdateChannel::beta).channel(), AppUpdateChannel::beta);
    const auto failed = AppUpdateCheckStatus::failed(AppUpdateChannel::stable, "x", date);
    EXPECT_EQ(failed.checkedAt(), date);
    // The failure text is part of equality, so two failures that differ only in their text are
    // different states.
    EXPECT_NE(failed, AppUpdateCheckStatus::failed(AppUpdateChannel::stable, "y", date));
}

}  // namespace
}  // namespace kestrix
