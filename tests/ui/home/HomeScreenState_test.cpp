/*
 * Checks the logic behind the home screen without creating a window: form state goes in, and
 * parsed ports, matched hosts, authentication methods, connect plans and status texts come out.
 * Many tests are tables of named cases, where a loop fills fresh state for one row, calls the
 * function under test and prints the row on failure. The functions build on each other: typed text
 * is parsed and matched against saved hosts, a match may then fill in the authentication, and a
 * connect turns the form into a plan or a refusal. Stored preferences and credentials enter as
 * plain values or lambdas, so no store or network takes part.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ui/home/HomeScreenState.hpp"
#include "ui/home/QuickConnectState.hpp"
#include "ui/home/RecentHostsState.hpp"

namespace kestrix {
namespace {

using Auth = HomeScreenState::AuthType;

// The id is random on every call, so two hosts with equal fields still differ and a test can tell
// by id which one was matched. The main kind is the first of the supported kinds, which means the
// list must not be empty: front() on an empty vector is undefined.
Host savedHost(std::string name, std::string address, std::int64_t port, std::string user = "ops",
               std::vector<Host::Kind> kinds = {Host::Kind::ssh}) {
    Host host;
    host.id = UUID::random();
    host.name = std::move(name);
    host.address = std::move(address);
    host.port = port;
    host.user = std::move(user);
    host.kind = kinds.front();
    host.supportedKinds = kinds;
    return host;
}

// Leaving out the path gives a preference that knows the kind but has no key file, a case the
// autofill has to treat differently from a key with a path.
SSHSavedAuthPreference remembered(SSHAuthMethod::Kind kind, std::optional<std::string> path = std::nullopt) {
    SSHSavedAuthPreference preference;
    preference.kind = kind;
    preference.privateKeyPath = std::move(path);
    return preference;
}

// These values matter beyond this test: other tests start from a fresh state and rely on password
// authentication, on port 22 and 3389, and on saving being switched on.
TEST(HomeScreenState, AFreshScreenStartsFromTheDocumentedValues) {
    const HomeScreenState state;
    EXPECT_EQ(state.selectedType, HomeScreenState::ConnectionType::ssh);
    EXPECT_EQ(state.sshPort, "22");
    EXPECT_EQ(state.sshKeyPath, "~/.ssh/id_ed25519");
    EXPECT_EQ(state.sshTimeout, "15");
    EXPECT_TRUE(state.sshShouldSave);
    EXPECT_EQ(state.sshAuthType, Auth::password);
    EXPECT_EQ(state.sshTestMessage, "Testează înainte de conectare");
    EXPECT_EQ(state.rdpTestMessage, "Testează înainte de conectare");
    EXPECT_EQ(state.rdpPort, "3389");
    EXPECT_EQ(state.rdpResolution, "1920×1080");
    EXPECT_EQ(state.rdpSecurity, "NLA");
    EXPECT_TRUE(state.rdpClipboard);
    EXPECT_FALSE(state.rdpAudioRedirect);
    EXPECT_TRUE(state.rdpShouldSave);
    EXPECT_TRUE(state.isConnectCardVisible);
}

// Only a blank field takes the default; every other text names a port from 1 to 65535 or is refused.
TEST(HomeScreenState, APortFieldIsItsDefaultWhenBlankAndElseAPortOrNothing) {
    // The expected values are those of the SSH field. A leading plus is accepted, so "+2222" gives
    // 2222, but "+-5" is not a number. Spaces are not trimmed here, unlike in the host and user
    // fields, so " 22" is refused. The twenty-digit text does not fit in 64 bits and has to come
    // out as no port instead of a wrapped number.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases{
        {"2222", 2222}, {"", 22},  {"+2222", 2222}, {"1", 1}, {"65535", 65535}, {"abc", std::nullopt},
        {"22a", std::nullopt}, {" 22", std::nullopt}, {"22 ", std::nullopt}, {"-5", std::nullopt}, {"0", std::nullopt},
        {"65536", std::nullopt}, {"70000", std::nullopt}, {"+", std::nullopt}, {"+-5", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        HomeScreenState state;
        state.sshPort = text;
        EXPECT_EQ(sshPortValue(state), expected) << '"' << text << '"';
        state.rdpPort = text;
        // One table serves both fields because they differ only for the empty text: "" is 22 for
        // SSH and 3389 for RDP. A text that is refused in one is refused in the other.
        EXPECT_EQ(rdpPortValue(state), text.empty() ? std::optional<std::int64_t>(3389) : expected) << '"' << text << '"';
    }
}

// Every hop of a jump-host chain is checked as a connect takes it, its port included.
TEST(HomeScreenState, AJumpHostIsRefusedWhenAHopCannotBeUsed) {
    // Commas separate the hops, and one bad hop refuses the whole chain: "a@first:abc,b@second:22"
    // fails although its second hop is fine. A hop may leave out its port, and blank text means
    // that no jump host is used. Square brackets keep the colons of an IPv6 address apart from the
    // port, so "ops@[::1]:2222" is usable while "ops@[::1]:x" is not. A text that begins like a
    // command-line option is refused as well.
    const std::vector<std::pair<std::string, bool>> cases{
        {"", true},
        {"  ", true},
        {"tcjump@127.0.0.44:25324", true},
        {"ops@bastion", true},
        {"a@first:2200,b@second:22", true},
        {"ops@[::1]:2222", true},
        {"tcjump@127.0.0.44:abc", false},
        {"tcjump@127.0.0.44:0", false},
        {"tcjump@127.0.0.44:65536", false},
        {"tcjump@127.0.0.44:-1", false},
        {"tcjump@127.0.0.44:99999999999999999999", false},
        {"a@first:abc,b@second:22", false},
        {"ops@[::1]:x", false},
        {"-oProxyCommand=x", false},
    };
    for (const auto& [text, usable] : cases) {
        const auto refusal = jumpHostRefusal(text);
        // An empty result means usable, hence the negation. The message is the same whichever hop
        // or part was wrong.
        EXPECT_EQ(!refusal, usable) << '"' << text << '"';
        if (refusal) EXPECT_EQ(*refusal, invalidJumpHostMessage);
    }
}

TEST(HomeScreenState, HostMatchingNeedsAddressOrNamePortAndUser) {
    const auto first22 = savedHost("alpha", "10.0.0.5", 22, "ops");
    const auto second2222 = savedHost("beta", "10.0.0.5", 2222, "ops");
    const auto keyUser = savedHost("beta-key", "10.0.0.5", 2222, "t1key");
    const auto rdpOnly = savedHost("desk", "10.0.0.9", 22, "ops", {Host::Kind::rdp});
    const auto named = savedHost("Build-Box", "192.168.1.4", 22, "ops");
    const std::vector<Host> hosts{first22, second2222, keyUser, rdpOnly, named};
    struct Case {
        const char* name;
        std::string host, port, user;
        std::optional<UUID> expected;
    };
    const std::vector<Case> cases{
        {"the port picks the second", "10.0.0.5", "2222", "ops", second2222.id},
        {"port 22 picks the first", "10.0.0.5", "22", "ops", first22.id},
        {"a port that is no port matches nothing", "10.0.0.5", "abc", "ops", std::nullopt},
        {"the user picks among hosts on one address and port", "10.0.0.5", "2222", "t1key", keyUser.id},
        {"a user in another case and with spaces", "10.0.0.5", "2222", " T1KEY ", keyUser.id},
        {"no host with the typed port", "10.0.0.5", "2200", "ops", std::nullopt},
        {"another user on a saved address and port", "10.0.0.5", "2222", "t1pw", std::nullopt},
        {"no user typed yet", "10.0.0.5", "22", "", std::nullopt},
        {"surrounding spaces are trimmed", "  10.0.0.5\n", "22", "ops", first22.id},
        {"the name matches in another case", "build-box", "22", "ops", named.id},
        {"an RDP-only host never matches", "10.0.0.9", "22", "ops", std::nullopt},
        {"a blank host matches nothing", "   ", "22", "ops", std::nullopt},
        {"an unknown host matches nothing", "10.0.0.6", "22", "ops", std::nullopt},
    };
    for (const auto& c : cases) {
        HomeScreenState state;
        state.sshHost = c.host;
        state.sshPort = c.port;
        state.sshUser = c.user;
        const auto matched = matchedSSHHost(state, hosts);
        // Compares ids, because several of these hosts share an address and a mere "something
        // matched" would not show that the right one was picked.
        EXPECT_EQ(matched ? std::optional(matched->id) : std::nullopt, c.expected) << c.name;
    }
}

// The matched host is handed over directly, so this covers only the copying and not the matching.
// Two flags protect the user's input: sshAuthTypeChosen guards the authentication kind and
// sshKeyPathEdited guards the key path, each independently of the other.
TEST(HomeScreenState, AutoFillNeverReplacesWhatTheUserTypedOrChose) {
    const auto host = savedHost("alpha", "10.0.0.5", 2022, "deploy");
    struct Case {
        const char* name;
        Auth auth;
        bool authChosen, keyPathEdited;
        std::optional<SSHSavedAuthPreference> preference;
        bool agentEnabled;
        Auth expectedAuth;
        std::string expectedKeyPath;
    };
    // Differs from both the fresh default and the remembered path, so the result shows which
    // source won. In spite of its name, the text counts as typed only when keyPathEdited is set:
    // with the flag off, a remembered "~/.ssh/deploy" replaces it.
    const std::string typedPath = "~/.ssh/typed";
    // Rows that expect a change start from another kind than the remembered one, so doing nothing
    // would fail them. A remembered agent with agent use off must leave the key selection alone
    // instead of falling back to the password.
    const std::vector<Case> cases{
        {"nothing remembered changes nothing", Auth::password, false, false, std::nullopt, true, Auth::password, typedPath},
        {"a remembered key with its path", Auth::password, false, false,
         remembered(SSHAuthMethod::Kind::privateKey, "~/.ssh/deploy"), true, Auth::key, "~/.ssh/deploy"},
        {"a remembered key leaves a typed path", Auth::password, false, true,
         remembered(SSHAuthMethod::Kind::privateKey, "~/.ssh/deploy"), true, Auth::key, typedPath},
        {"a remembered key without a path keeps the path", Auth::password, false, false,
         remembered(SSHAuthMethod::Kind::privateKey), true, Auth::key, typedPath},
        {"a remembered password", Auth::key, false, false, remembered(SSHAuthMethod::Kind::password), true,
         Auth::password, typedPath},
        {"a chip the user picked stays", Auth::key, true, false, remembered(SSHAuthMethod::Kind::password), true,
         Auth::key, typedPath},
        {"a remembered agent with agent use on", Auth::password, false, false, remembered(SSHAuthMethod::Kind::agent),
         true, Auth::agent, typedPath},
        {"a remembered agent with agent use off changes nothing", Auth::key, false, false,
         remembered(SSHAuthMethod::Kind::agent), false, Auth::key, typedPath},
    };
    for (const auto& c : cases) {
        HomeScreenState state;
        state.sshHost = "10.0.0.5";
        state.sshUser = "deploy";
        state.sshPort = "2022";
        state.sshAuthType = c.auth;
        state.sshAuthTypeChosen = c.authChosen;
        state.sshKeyPath = typedPath;
        state.sshKeyPathEdited = c.keyPathEdited;
        applyMatchedSSHHost(state, host, c.preference, c.agentEnabled);
        EXPECT_EQ(state.sshUser, "deploy") << c.name;
        EXPECT_EQ(state.sshPort, "2022") << c.name;
        EXPECT_EQ(state.sshAuthType, c.expectedAuth) << c.name;
        EXPECT_EQ(state.sshKeyPath, c.expectedKeyPath) << c.name;
    }
}

// lastAutoAppliedSSHHostID is the memory that makes the copy happen once per match. Without it,
// each further edit that keeps the match would undo a change made since.
TEST(HomeScreenState, AMatchIsCopiedOnceUntilItIsLost) {
    const auto host = savedHost("alpha", "10.0.0.5", 22, "deploy");
    const std::vector<Host> hosts{host};
    int lookups = 0;
    // Counts how often the remembered preference is read, so the test can see a repeated lookup
    // even where the copied value would look the same.
    const auto preference = [&](const Host&) -> std::optional<SSHSavedAuthPreference> {
        ++lookups;
        return remembered(SSHAuthMethod::Kind::password);
    };
    HomeScreenState state;
    state.sshHost = "10.0.0.5";
    state.sshUser = "deploy";
    // Starts on the key so that the remembered password makes the first copy visible.
    state.sshAuthType = Auth::key;
    matchedSSHHostChanged(state, host.id, hosts, preference, true);
    EXPECT_EQ(state.sshAuthType, Auth::password);
    EXPECT_EQ(state.lastAutoAppliedSSHHostID, host.id);

    // The same host staying the match copies nothing again.
    state.sshAuthType = Auth::key;
    // The trailing space is an edit that leaves the trimmed address, and so the match, unchanged.
    state.sshHost = "10.0.0.5 ";
    matchedSSHHostChanged(state, host.id, hosts, preference, true);
    EXPECT_EQ(state.sshAuthType, Auth::key);
    EXPECT_EQ(lookups, 1);

    // Clearing the host loses the match; typing it again copies once more.
    state.sshHost.clear();
    // Passing no match has to clear the stored id; otherwise the same host found again would count
    // as already applied.
    matchedSSHHostChanged(state, std::nullopt, hosts, preference, true);
    EXPECT_FALSE(state.lastAutoAppliedSSHHostID);
    // The host comes back by its name in capitals this time. The id is what counts, not which text
    // led to it, so the preference is read a second time.
    state.sshHost = "ALPHA";
    matchedSSHHostChanged(state, host.id, hosts, preference, true);
    EXPECT_EQ(state.sshAuthType, Auth::password);
    EXPECT_EQ(lookups, 2);
}

TEST(HomeScreenState, TheAgentChipNeedsAgentUse) {
    HomeScreenState state;
    // Choosing the agent while agent use is off is ignored, so the fresh password selection stays.
    selectAuthType(state, Auth::agent, false);
    EXPECT_EQ(state.sshAuthType, Auth::password);
    EXPECT_FALSE(authChipEnabled(Auth::agent, false));
    selectAuthType(state, Auth::agent, true);
    EXPECT_EQ(state.sshAuthType, Auth::agent);
    // The chip's selection depends on the state and on the setting together: with the agent still
    // stored in the state, it shows as selected only while agent use is on.
    EXPECT_TRUE(authChipSelected(state, Auth::agent, true));
    EXPECT_FALSE(authChipSelected(state, Auth::agent, false));
    // Does nothing while agent use is on. Once it is off, a form left on the agent goes back to
    // the password, so it does not stay on a method whose chip cannot be used.
    dropAgentAuthWhenDisabled(state, true);
    EXPECT_EQ(state.sshAuthType, Auth::agent);
    dropAgentAuthWhenDisabled(state, false);
    EXPECT_EQ(state.sshAuthType, Auth::password);
    selectAuthType(state, Auth::key, false);
    EXPECT_TRUE(authChipSelected(state, Auth::key, false));
}

TEST(QuickConnectState, TheFormAuthenticationByKind) {
    struct Case {
        const char* name;
        Auth auth;
        std::string keyPath, passphrase, password;
        SSHAuthMethod expected;
    };
    // Trimming only decides whether a field counts as blank. A passphrase of three spaces is
    // dropped, but " p " and " pw " keep their spaces, since those may belong to the secret. In
    // the agent row a password is filled in to show that it is ignored.
    const std::vector<Case> cases{
        {"a blank key path takes the default", Auth::key, "  ", "", "", SSHAuthMethod::privateKey("~/.ssh/id_ed25519")},
        {"a passphrase of spaces is none", Auth::key, "~/.ssh/k", "   ", "", SSHAuthMethod::privateKey("~/.ssh/k")},
        {"a passphrase is kept as typed", Auth::key, "~/.ssh/k", " p ", "", SSHAuthMethod::privateKey("~/.ssh/k", " p ")},
        {"the password as typed", Auth::password, "", "", " pw ", SSHAuthMethod::password(" pw ")},
        {"the agent", Auth::agent, "", "", "x", SSHAuthMethod::agent()},
    };
    for (const auto& c : cases) {
        HomeScreenState state;
        state.sshAuthType = c.auth;
        state.sshKeyPath = c.keyPath;
        state.sshKeyPassphrase = c.passphrase;
        state.sshPassword = c.password;
        EXPECT_EQ(formAuthMethod(state), c.expected) << c.name;
    }
}

// The result is a variant that holds either a plan or a refusal. A refusal carries the text to
// show and, where a single field is to blame, that field, so the form can mark it.
TEST(QuickConnectState, SSHConnectRefusesWithItsOwnText) {
    const auto saved = savedHost("alpha", "10.0.0.5", 22);
    // Delivers a stored password whatever it is asked. The row with a blank password for a new
    // host uses it too and must still be refused, which shows that stored authentication is
    // consulted only for a matched saved host.
    const auto completes = [](const Host&, const SSHAuthMethod&) -> std::optional<SSHAuthMethod> {
        return SSHAuthMethod::password("stored");
    };
    // Plays a saved host whose stored authentication cannot be used. That refusal names no field,
    // because no typed text is at fault, and relies on the empty default of Case::field.
    const auto completesNothing = [](const Host&, const SSHAuthMethod&) -> std::optional<SSHAuthMethod> {
        return std::nullopt;
    };
    struct Case {
        const char* name;
        std::string host, user, port, password, timeout;
        bool matched;
        CompleteAuthMethod complete;
        std::string refusal;  // empty: accepted
        std::optional<ConnectionFormField> field = std::nullopt;
    };
    using Field = ConnectionFormField;
    const std::string invalid(sshInvalidTargetMessage);
    const std::string badPort(sshInvalidPortMessage);
    // Blank text is treated by field: a blank port connects on 22 and a blank timeout is 15, while
    // a blank host or user is refused. A host with blanks inside gets its own message, distinct
    // from the one for an empty host.
    const std::vector<Case> cases{
        {"a blank host", " ", "root", "22", "pw", "15", false, completes, invalid, Field::host},
        {"a host with blanks", "127.0.0.1; touch pwned", "root", "22", "pw", "15", false, completes,
         std::string(hostWithBlanksMessage), Field::host},
        {"a blank user", "h", "", "22", "pw", "15", false, completes, invalid, Field::user},
        {"port 0", "h", "root", "0", "pw", "15", false, completes, badPort, Field::port},
        {"a negative port", "h", "root", "-22", "pw", "15", false, completes, badPort, Field::port},
        {"a port above 65535", "h", "root", "70000", "pw", "15", false, completes, badPort, Field::port},
        {"a port that is no number", "h", "root", "abc", "pw", "15", false, completes, badPort, Field::port},
        {"a port past 64 bits", "h", "root", "99999999999999999999", "pw", "15", false, completes, badPort, Field::port},
        {"a blank port connects on 22", "h", "root", "", "pw", "15", false, completes, ""},
        {"a blank password for a new host", "h", "root", "22", "", "15", false, completes,
         std::string(sshPasswordMissingMessage), Field::password},
        {"a blank password for a saved host is completed", "h", "root", "22", "", "15", true, completes, ""},
        {"a saved host whose stored authentication cannot complete", "h", "root", "22", "", "15", true,
         completesNothing, std::string(sshStoredAuthUnusableMessage)},
        {"a timeout that is not a number", "h", "root", "22", "pw", "soon", false, completes,
         std::string(sshInvalidTimeoutMessage), Field::timeout},
        {"a timeout of 0", "h", "root", "22", "pw", "0", false, completes, std::string(sshInvalidTimeoutMessage),
         Field::timeout},
        {"a blank timeout takes 15", "h", "root", "22", "pw", "", false, completes, ""},
    };
    for (const auto& c : cases) {
        HomeScreenState state;
        state.sshHost = c.host;
        state.sshUser = c.user;
        state.sshPort = c.port;
        state.sshPassword = c.password;
        state.sshTimeout = c.timeout;
        const auto plan = planQuickConnectSSH(state, c.matched ? std::optional(saved) : std::nullopt, c.complete);
        if (c.refusal.empty()) {
            ASSERT_TRUE(std::holds_alternative<SSHConnectPlan>(plan)) << c.name;
        } else {
            // Must stop the test on the wrong alternative, because the std::get calls that follow
            // would throw.
            ASSERT_TRUE(std::holds_alternative<SSHConnectRefusal>(plan)) << c.name;
            EXPECT_EQ(std::get<SSHConnectRefusal>(plan).message, c.refusal) << c.name;
            EXPECT_EQ(std::get<SSHConnectRefusal>(plan).field, c.field) << c.name;
        }
    }
}

// Host, user, jump host and timeout are trimmed on their way into the plan, so " 40 " becomes 40.
// The blank port becomes 22, and the blank password is completed from the saved host by the
// lambda, which gives "s".
TEST(QuickConnectState, AnAcceptedPlanCarriesTheTrimmedValuesJumpHostAndTimeout) {
    HomeScreenState state;
    state.sshHost = " build.local ";
    state.sshUser = " deploy\n";
    state.sshPort = "";
    state.sshPassword = "";
    state.sshJumpHost = "  ops@bastion:2200 ";
    state.sshTimeout = " 40 ";
    state.sshShouldSave = false;
    const auto saved = savedHost("b", "build.local", 22);
    // std::get throws if the form was refused, which fails the test here before any field is
    // compared.
    const auto plan = std::get<SSHConnectPlan>(planQuickConnectSSH(
        state, saved, [](const Host&, const SSHAuthMethod&) { return std::optional(SSHAuthMethod::password("s")); }));
    EXPECT_EQ(plan.hostName, "build.local");
    EXPECT_EQ(plan.userName, "deploy");
    EXPECT_EQ(plan.port, 22);
    EXPECT_EQ(plan.method, SSHAuthMethod::password("s"));
    EXPECT_FALSE(plan.saveHost);
    EXPECT_EQ(plan.options, (SSHQuickConnectOptions{"ops@bastion:2200", 40}));
}

TEST(QuickConnectState, RDPMenusMapToConfigurationValues) {
    // The texts are compared exactly and anything unknown takes the default. Lower-case "tls"
    // therefore gives NLA, not TLS.
    const std::map<std::string, RDPSecurityMode> security{
        {"NLA", RDPSecurityMode::nla}, {"TLS", RDPSecurityMode::tls}, {"Classic", RDPSecurityMode::fallback},
        {"tls", RDPSecurityMode::nla}, {"", RDPSecurityMode::nla}};
    for (const auto& [text, mode] : security) EXPECT_EQ(rdpSecurityMode(text), mode) << text;
    // The menu texts use the multiplication sign ×. Typed with the letter x, "2560x1440" is
    // unknown and falls back to full HD, so a changed menu label would silently lose its setting
    // unless the mapping changes too.
    const std::map<std::string, RDPResolutionPreset> resolution{
        {"Automată", RDPResolutionPreset::automatic}, {"1280×720", RDPResolutionPreset::hd720},
        {"1920×1080", RDPResolutionPreset::fullHD},  {"2560×1440", RDPResolutionPreset::qhd},
        {"2560x1440", RDPResolutionPreset::fullHD}};
    for (const auto& [text, preset] : resolution) EXPECT_EQ(rdpResolutionPreset(text), preset) << text;

    // Each value set here differs from the fresh state, so a field that was not carried over would
    // show up. Scale mode and quality are not set through the state and come out as fit-to-window
    // and balanced.
    HomeScreenState state;
    state.rdpResolution = "2560×1440";
    state.rdpSecurity = "Classic";
    state.rdpClipboard = false;
    state.rdpAudioRedirect = true;
    state.rdpDomain = " CORP ";
    const auto configuration = rdpFormConfiguration(state);
    EXPECT_EQ(configuration.resolution, RDPResolutionPreset::qhd);
    EXPECT_EQ(configuration.securityMode, RDPSecurityMode::fallback);
    EXPECT_FALSE(configuration.clipboardEnabled);
    EXPECT_TRUE(configuration.audioRedirectEnabled);
    EXPECT_EQ(configuration.scaleMode, RDPScaleMode::fitToWindow);
    EXPECT_EQ(configuration.quality, RDPQualityPreset::balanced);
    EXPECT_EQ(configuration.domain, "CORP");
}

TEST(QuickConnectState, TheRDPHostMatchesExactlyOnItsPortAndUser) {
    const auto desk = savedHost("Desk", "10.0.0.9", 3389, "ops", {Host::Kind::rdp});
    const auto sshOnly = savedHost("Shell", "10.0.0.8", 22);
    const std::vector<Host> hosts{sshOnly, desk};
    struct Case {
        std::string host, port, user;
        bool matches;
    };
    // The name is compared exactly, unlike in the SSH match: "desk" and "Desk " both miss the host
    // "Desk". The user is still trimmed and compared without case, so " OPS " matches, and an
    // empty port counts as 3389. A host that supports only SSH is passed over even when its name,
    // port and user agree.
    const std::vector<Case> cases{
        {"Desk", "3389", "ops", true},     {"10.0.0.9", "", " OPS ", true}, {"desk", "3389", "ops", false},
        {"Desk ", "3389", "ops", false},   {"Shell", "22", "ops", false},  {"10.0.0.9", "3390", "ops", false},
        {"10.0.0.9", "3389", "admin", false}, {"10.0.0.9", "3389", "", false},
    };
    for (const auto& c : cases) {
        HomeScreenState state;
        state.rdpHost = c.host;
        state.rdpPort = c.port;
        state.rdpUser = c.user;
        EXPECT_EQ(matchedRDPHost(state, hosts).has_value(), c.matches) << '"' << c.host << "\" :" << c.port << " " << c.user;
    }
}

TEST(QuickConnectState, RememberedCardTexts) {
    const auto host = savedHost("alpha", "10.0.0.5", 2022, "deploy");
    EXPECT_EQ(rememberedHostLine(host), "alpha · deploy@10.0.0.5:2022");
}

// Five hosts named h0 to h4 go in, and h0 to h2 come out in the same order. Lists shorter than
// three are returned whole, and an empty list gives no cards.
TEST(RecentHostsState, TheFirstThreeInCatalogueOrder) {
    std::vector<Host> hosts;
    for (int index = 0; index < 5; ++index) hosts.push_back(savedHost("h" + std::to_string(index), "a", 22));
    const auto shown = recentHosts(hosts);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].name, "h0");
    EXPECT_EQ(shown[2].name, "h2");
    EXPECT_EQ(recentHosts({hosts[0], hosts[1]}).size(), 2u);
    EXPECT_TRUE(recentHosts({}).empty());
    EXPECT_EQ(recentHostIcon(AppRoute::rdp), "🖥");
    EXPECT_EQ(recentHostIcon(AppRoute::sftp), "🔐");
}

// The live state comes first and the stored health is the fallback. For a host that supports RDP,
// the RDP status decides alone: without one it reads "Disconnected" even while SSH is connected.
// For an SSH host, a missing, idle or disconnected state lets the health through.
TEST(RecentHostsState, TheStatusLineMergesLiveStateAndHealth) {
    using C = RecentHostStatusColor;
    using S = SSHConnectionState::Case;
    const auto ssh = savedHost("s", "a", 22);
    const auto both = savedHost("b", "a", 22, "ops", {Host::Kind::ssh, Host::Kind::rdp});
    auto warned = ssh;
    warned.health = Host::Health::warn;
    // Contains a Unicode line separator, to show that the alert text is passed on without being
    // cleaned or shortened.
    warned.alertText = "Disk 91%\u2028full";
    auto emptyAlert = ssh;
    emptyAlert.health = Host::Health::crit;
    // An alert text that is present but empty is not the same as a missing one: this gives an
    // empty line in the health's colour, while the host without alert text gets "● Warning".
    emptyAlert.alertText = "";
    auto warnPlain = ssh;
    warnPlain.health = Host::Health::warn;
    auto offline = ssh;
    offline.health = Host::Health::offline;
    struct Case {
        const char* name;
        Host host;
        std::optional<RDPConnectionStatus> rdp;
        std::optional<SSHConnectionState> state;
        RecentHostStatus expected;
    };
    const std::vector<Case> cases{
        {"RDP connected", both, RDPConnectionStatus::connected, std::nullopt, {"● Connected", C::greenLight}},
        {"RDP reconnecting is amber", both, RDPConnectionStatus::reconnecting, std::nullopt, {"● Connecting", C::amber}},
        {"RDP without a session, SSH connected", both, std::nullopt, SSHConnectionState(S::connected),
         {"● Disconnected", C::textMuted}},
        {"RDP auth failed", both, RDPConnectionStatus::authenticationFailed, std::nullopt, {"● Auth failed", C::red}},
        {"RDP unavailable", both, RDPConnectionStatus::unavailable, std::nullopt, {"● RDP unavailable", C::red}},
        {"RDP lost", both, RDPConnectionStatus::connectionLost, std::nullopt, {"● Connection lost", C::red}},
        {"SSH verifying the host", ssh, std::nullopt, SSHConnectionState(S::verifyingHost),
         {"● Connecting", C::accentLight}},
        {"SSH connected", ssh, std::nullopt, SSHConnectionState(S::connected), {"● Connected", C::greenLight}},
        {"SSH failed", ssh, std::nullopt, SSHConnectionState::failed(SSHError::timeout()), {"● Failed", C::red}},
        {"SSH disconnected shows health", ssh, std::nullopt, SSHConnectionState(S::disconnected),
         {"● Online", C::greenLight}},
        {"an alert text unchanged in amber", warned, std::nullopt, std::nullopt, {"Disk 91%\u2028full", C::amber}},
        {"warning without alert text", warnPlain, std::nullopt, SSHConnectionState(S::idle), {"● Warning", C::amber}},
        {"an empty alert text is an empty line", emptyAlert, std::nullopt, std::nullopt, {"", C::red}},
        {"offline", offline, std::nullopt, std::nullopt, {"● Offline", C::textMuted}},
    };
    for (const auto& c : cases) EXPECT_EQ(recentHostStatus(c.host, c.rdp, c.state), c.expected) << c.name;
}

}  // namespace
}  // namespace kestrix
