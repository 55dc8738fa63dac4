/*
 * Checks the rule editor's logic without any widgets: reading ports, judging addresses, validating
 * a form, loading a draft, saving it and choosing a host. Most tests walk a table of typed values
 * and expected results, with a trace naming the failing row. Form supplies a draft and inputs that
 * pass validation, so a case changes just what it is about. The save test replaces the store with
 * a lambda that records its arguments and gives a preset answer, which shows both what reaches the
 * store and when nothing does.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "state/ListOrders.hpp"
#include "ui/forwarding/PortForwardRuleEditorState.hpp"

namespace kestrix {
namespace {

namespace S = PortForwardRuleEditorState;

// Every call draws a new random id, so two hosts made with equal arguments are still different
// hosts to code that compares ids.
Host host(const std::string& name, const std::string& address, const std::string& user = "deploy", std::int64_t port = 22,
          Host::Kind kind = Host::Kind::ssh) {
    Host h;
    h.id = UUID::random();
    h.name = name;
    h.address = address;
    h.user = user;
    h.port = port;
    h.kind = kind;
    return h;
}

PortForwardRule rule(const UUID& hostID, const std::string& localAddress, std::int64_t localPort,
                     PortForwardKind kind = PortForwardKind::local) {
    PortForwardRule r;
    r.id = UUID::random();
    r.name = "saved";
    r.hostID = hostID;
    r.kind = kind;
    r.localAddress = localAddress;
    r.localPort = localPort;
    r.remoteAddress = "10.0.0.9";
    r.remotePort = 80;
    return r;
}

// One SSH host chosen and every field valid: 127.0.0.1:8080 to db:5432.
struct Form {
    // Must stay the first member: members are initialized in declaration order, and both inputs
    // and draft read gateway.id.
    Host gateway = host("gateway", "10.0.0.2");
    // In order: no edited rule, one SSH host, that host as the preferred one, and no saved rules
    // to clash with.
    PortForwardRuleEditorInputs inputs{std::nullopt, {gateway}, gateway.id, {}};
    PortForwardRuleDraft draft = [this] {
        PortForwardRuleDraft d;
        d.selectedHostID = gateway.id;
        d.localPort = "8080";
        d.remoteAddress = "db";
        d.remotePort = "5432";
        return d;
    }();
};

TEST(PortForwardRuleEditorState, PortsAreReadExactlyAsTyped) {
    // The parser accepts the whole signed 64-bit range and leaves the limits 1 to 65535 to
    // validation. That is why -1 and 0 are read as numbers here but refused as ports further down.
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // One sign and leading zeros are accepted, so "+22" and "0022" both give 22. Spaces, trailing
    // letters, a hex prefix and non-ASCII digits give no value at all, not the part that could be
    // read. One step past either limit, such as 9223372036854775808, also gives no value and does
    // not wrap around.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases{
        {"22", 22},
        {"+22", 22},
        {"0022", 22},
        {"-1", -1},
        {"0", 0},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {" 22", std::nullopt},
        {"22 ", std::nullopt},
        {"22a", std::nullopt},
        {"2 2", std::nullopt},
        {"0x16", std::nullopt},
        {"\xd9\xa2\xd9\xa2", std::nullopt},  // Arabic-Indic digits
        {"9223372036854775807", max},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", min},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& [typed, expected] : cases) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(S::parsePort(typed), expected);
    }
}

TEST(PortForwardRuleEditorState, OnlyNonLoopbackAddressesAreExposedAndWildcardsGetTheirOwnSentence) {
    struct Case {
        std::string typed;
        bool exposed;
        std::string normalized;
        std::string sentenceKey;
    };
    const std::vector<Case> cases{
        {"0.0.0.0", true, "0.0.0.0", "portForward.editor.exposedWildcard"},
        {"::", true, "::", "portForward.editor.exposedWildcard"},
        {" [::] ", true, "[::]", "portForward.editor.exposedWildcard"},
        {"192.168.1.10", true, "192.168.1.10", "portForward.editor.exposedAddress"},
        {"127.example.org", true, "127.example.org", "portForward.editor.exposedAddress"},
        {"127.0.0.5", false, "127.0.0.5", ""},
        {"LOCALHOST", false, "127.0.0.1", ""},
        {"::1", false, "::1", ""},
        {"[::1]", false, "[::1]", ""},
        {"", false, "127.0.0.1", ""},
        {" \t", false, "127.0.0.1", ""},
        {"  127.0.0.1  ", false, "127.0.0.1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(S::isExposed(c.typed), c.exposed);
        EXPECT_EQ(S::normalizedLocalAddress(c.typed), c.normalized);
        // The sentence key is asked for only when the address is exposed, and from its normalized
        // form: " [::] " is looked up as "[::]".
        if (c.exposed) {
            EXPECT_EQ(S::exposureSentenceKey(c.normalized), c.sentenceKey);
        }
    }
}

TEST(PortForwardRuleEditorState, ChecksRunInTheirOrderAndTheFirstFailureIsTheMessage) {
    using Change = std::function<void(Form&)>;
    struct Case {
        std::string label;
        Change change;
        std::optional<std::string> message;
    };
    const std::string localPortMessage = "Portul local trebuie să fie între 1 și 65535.";
    const std::string consentMessage = "Confirmă explicit bind-ul pe rețea înainte să salvezi regula.";
    // The inner lambda copies the typed text because it runs later, in the loop below, when the
    // outer parameter no longer exists.
    const auto localPort = [](std::string typed) { return [typed](Form& f) { f.draft.localPort = typed; }; };
    const auto saved = [](std::string address, std::int64_t port, PortForwardKind kind = PortForwardKind::local) {
        return [=](Form& f) { f.inputs.existingRules.push_back(rule(f.gateway.id, address, port, kind)); };
    };
    // Runs a before b on the same form, so a case can combine a saved rule with a changed draft.
    const auto both = [](Change a, Change b) { return [=](Form& f) { a(f), b(f); }; };
    // An empty message means the form passes. Rows that break several fields at once fix which
    // check comes first; the others break a single thing, so their message can come from one check
    // only.
    const std::vector<Case> cases{
        {"a valid form", [](Form&) {}, std::nullopt},
        {"no SSH host, whatever else is wrong",
         [](Form& f) {
             // Besides the empty host list, the reset draft has no chosen host and no remote
             // destination, and its address is exposed without consent. The missing SSH hosts must
             // still be the reason given.
             f.inputs.sshHosts.clear();
             f.draft = {};
             f.draft.localAddress = "0.0.0.0";
         },
         "Nu există hosturi SSH disponibile."},
        {"no host chosen", [](Form& f) { f.draft.selectedHostID.reset(); }, "Selectează un host SSH."},
        {"remote destination of spaces", [](Form& f) { f.draft.remoteAddress = " \t "; }, "Destinația remote nu poate fi goală."},
        {"remote destination localhost", [](Form& f) { f.draft.remoteAddress = "localhost"; }, std::nullopt},
        {"exposed without consent, before invalid ports",
         [](Form& f) {
             // Both ports are wrong as well, so getting the consent message shows that exposure is
             // checked before either port.
             f.draft.localAddress = "0.0.0.0";
             f.draft.localPort = "0";
             f.draft.remotePort = "x";
         },
         consentMessage},
        {"LAN address without consent", [](Form& f) { f.draft.localAddress = "192.168.1.10"; }, consentMessage},
        {"exposed with consent",
         [](Form& f) {
             f.draft.localAddress = "192.168.1.10";
             f.draft.allowExternalConnections = true;
         },
         std::nullopt},
        {"blank local address needs no consent", [](Form& f) { f.draft.localAddress = "  "; }, std::nullopt},
        {"local port 0", localPort("0"), localPortMessage},
        {"local port 65536", localPort("65536"), localPortMessage},
        {"local port -1", localPort("-1"), localPortMessage},
        {"local port with a leading space", localPort(" 22"), localPortMessage},
        {"local port 22a", localPort("22a"), localPortMessage},
        {"empty local port", localPort(""), localPortMessage},
        {"local port 65535", localPort("65535"), std::nullopt},
        {"local port 1", localPort("1"), std::nullopt},
        {"local port +80", localPort("+80"), std::nullopt},
        {"remote port 70000", [](Form& f) { f.draft.remotePort = "70000"; }, "Portul remote trebuie să fie între 1 și 65535."},
        {"saved rule on 0.0.0.0 clashes with any address", saved("0.0.0.0", 8080),
         "Există deja o regulă salvată pe 127.0.0.1:8080."},
        {"saved rule on 127.0.0.1 clashes with localhost",
         both(saved("127.0.0.1", 8080), [](Form& f) { f.draft.localAddress = "LocalHost"; }),
         "Există deja o regulă salvată pe 127.0.0.1:8080."},
        {"the message shows the port as read", both(saved("127.0.0.1", 8080), localPort("+08080")),
         "Există deja o regulă salvată pe 127.0.0.1:8080."},
        {"editor on a wildcard clashes with a loopback rule",
         both(saved("127.0.0.9", 8080),
              [](Form& f) {
                  // The address is trimmed before it is compared and shown: " :: " on port 8080 is
                  // reported as ":::8080", which is "::", a colon and the port. Consent is set so
                  // that the check for exposure does not answer first.
                  f.draft.localAddress = " :: ";
                  f.draft.allowExternalConnections = true;
              }),
         "Există deja o regulă salvată pe :::8080."},
        {"blank editor address is named 127.0.0.1", both(saved("127.0.0.1", 8080), [](Form& f) { f.draft.localAddress = ""; }),
         "Există deja o regulă salvată pe 127.0.0.1:8080."},
        {"saved rule with a blank address listens on 127.0.0.1", saved("", 8080),
         "Există deja o regulă salvată pe 127.0.0.1:8080."},
        {"127.0.0.1 beside 127.0.0.2", both(saved("127.0.0.1", 8080), [](Form& f) { f.draft.localAddress = "127.0.0.2"; }),
         std::nullopt},
        {"127.0.0.1 beside ::1", saved("::1", 8080), std::nullopt},
        {"other port", saved("127.0.0.1", 8081), std::nullopt},
        {"remote rule on the same port", saved("127.0.0.1", 8080, PortForwardKind::remote), std::nullopt},
        {"dynamic rule on the same port", saved("0.0.0.0", 8080, PortForwardKind::dynamic), std::nullopt},
        {"the edited rule never clashes with itself",
         [](Form& f) {
             // The saved list gets a copy of the edited rule, with the same id, address and port.
             // Only the shared id keeps it from being reported as a clash, and without that
             // exception no rule could be saved again on its own port.
             f.inputs.rule = rule(f.gateway.id, "127.0.0.1", 8080);
             f.inputs.existingRules.push_back(*f.inputs.rule);
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from a fresh valid form, so no change leaks into the next one.
        Form form;
        c.change(form);
        EXPECT_EQ(S::validationMessage(form.draft, form.inputs), c.message);
    }
}

TEST(PortForwardRuleEditorState, LoadingFillsANewRuleFromThePreferredHostAndAnEditedOneFromTheRule) {
    const auto gateway = host("gateway", "10.0.0.2");
    auto onWildcard = rule(gateway.id, "0.0.0.0", 8080);
    onWildcard.name = "web";
    onWildcard.remoteAddress = "web.internal";
    onWildcard.remotePort = 443;
    onWildcard.autoStart = true;
    PortForwardRuleDraft earlier;
    // Of the earlier draft only the error message may survive loading. The typed port is there to
    // show that it is dropped.
    earlier.errorMessage = "earlier";
    earlier.localPort = "typed";

    const auto fresh = S::initialDraft({std::nullopt, {gateway}, gateway.id, {}}, earlier);
    PortForwardRuleDraft expectedFresh;
    expectedFresh.selectedHostID = gateway.id;
    expectedFresh.errorMessage = "earlier";
    EXPECT_EQ(fresh, expectedFresh);
    // Without a preferred host nothing is selected, even though the list holds a host that could
    // be.
    EXPECT_FALSE(S::initialDraft({std::nullopt, {gateway}, std::nullopt, {}}).selectedHostID);

    // The host list is empty here, yet the draft still has its host selected: loading does not
    // check the id against the list.
    const auto edited = S::initialDraft({onWildcard, {}, gateway.id, {}});
    PortForwardRuleDraft expectedEdited;
    expectedEdited.selectedHostID = gateway.id;
    expectedEdited.name = "web";
    expectedEdited.localAddress = "0.0.0.0";
    expectedEdited.localPort = "8080";
    expectedEdited.remoteAddress = "web.internal";
    expectedEdited.remotePort = "443";
    expectedEdited.autoStart = true;
    // Consent is not restored for a rule stored on an exposed address, so it has to be given again
    // before the rule can be saved.
    expectedEdited.allowExternalConnections = false;
    EXPECT_EQ(edited, expectedEdited);

    // For a stored loopback address the flag starts out true. It does not carry over to an exposed
    // address, because localAddressChanged clears it once an edit leads there.
    for (const std::string address : {"127.0.0.1", "localhost", "::1"}) {
        SCOPED_TRACE(address);
        EXPECT_TRUE(S::initialDraft({rule(gateway.id, address, 8080), {}, std::nullopt, {}}).allowExternalConnections);
    }
    // A stored blank address is shown as stored and, being loopback by default, needs no consent.
    const auto blank = S::initialDraft({rule(gateway.id, "", 8080), {}, std::nullopt, {}});
    EXPECT_EQ(blank.localAddress, "");
    EXPECT_FALSE(S::isExposed(blank.localAddress));
}

TEST(PortForwardRuleEditorState, AnEditThatLeavesTheAddressExposedWithdrawsTheConsent) {
    // "0.0.0." is what the field holds halfway through typing an address. It is not loopback, so
    // consent is already lost at that point, while a loopback or blank address keeps it.
    const std::vector<std::pair<std::string, bool>> cases{
        {"0.0.0.", false}, {"192.168.1.1", false}, {"127.0.0.2", true}, {"", true}, {"localhost", true},
    };
    for (const auto& [address, consentKept] : cases) {
        SCOPED_TRACE(address);
        PortForwardRuleDraft draft;
        draft.allowExternalConnections = true;
        draft.localAddress = address;
        // Reads the address from the draft, so the new text has to be stored there before this
        // call.
        S::localAddressChanged(draft);
        EXPECT_EQ(draft.allowExternalConnections, consentKept);
    }
}

TEST(PortForwardRuleEditorState, SavingPassesTheTypedValuesAndReportsEachRefusal) {
    Form form;
    // The edited rule has port 9000 while the draft has another, which shows that the arguments
    // come from the draft and only the id from the rule.
    form.inputs.rule = rule(form.gateway.id, "127.0.0.1", 9000);
    form.draft.name = " pg ";
    form.draft.localAddress = " LocalHost ";
    form.draft.localPort = "+0022";
    form.draft.remoteAddress = " db ";
    form.draft.autoStart = true;
    form.draft.errorMessage = "earlier";

    std::vector<PortForwardRuleSaveArguments> calls;
    bool answer = false;
    // Captures by reference, so changing answer later switches the same store from refusing to
    // accepting.
    const auto store = [&](const PortForwardRuleSaveArguments& arguments) {
        calls.push_back(arguments);
        return answer;
    };

    // Refused by the store: its own message, every value left as typed.
    const auto typed = form.draft;
    EXPECT_FALSE(S::save(form.draft, form.inputs, store));
    ASSERT_EQ(calls.size(), 1u);
    // Names and addresses arrive with their blanks and case untouched, while ports arrive as
    // numbers: "+0022" becomes 22. The last value is the consent, which may stay false because "
    // LocalHost " counts as loopback.
    const PortForwardRuleSaveArguments expected{form.inputs.rule->id, form.gateway.id, " pg ", " LocalHost ", 22, " db ", 5432, true,
                                                false};
    EXPECT_EQ(calls[0], expected);
    EXPECT_EQ(form.draft.errorMessage, std::string(S::refusedSaveMessage));
    // Puts the old message back so that one comparison covers all the other values of the draft.
    auto withoutMessage = form.draft;
    withoutMessage.errorMessage = typed.errorMessage;
    EXPECT_EQ(withoutMessage, typed);

    // A failing check stops before the store.
    form.draft.remotePort = "0";
    EXPECT_FALSE(S::save(form.draft, form.inputs, store));
    // The count is still one, so the refusal came from validation and the store was not asked.
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(form.draft.errorMessage, "Portul remote trebuie să fie între 1 și 65535.");

    // Accepted: the message is cleared; a new rule passes no identifier.
    form.draft.remotePort = "5432";
    // With no edited rule in the inputs, the next save is one for a new rule.
    form.inputs.rule.reset();
    answer = true;
    EXPECT_TRUE(S::save(form.draft, form.inputs, store));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[1].editingRuleID);
    EXPECT_FALSE(form.draft.errorMessage);
}

TEST(PortForwardRuleEditorState, HostsOfferingSSHAreSortedByNameAndThePreferredOneFollowsTheEditedRuleThenTheSelection) {
    auto beta = host("beta", "10.0.0.2");
    // Placed before "Alpha" in the input, so the result can show that names differing only in case
    // keep their input order.
    auto alphaLower = host("alpha", "10.0.0.3");
    auto desk = host("Desk", "10.0.0.4", "admin", 3389, Host::Kind::rdp);
    auto alphaUpper = host("Alpha", "10.0.0.5");
    auto zed = host("Ășchie", "10.0.0.6");
    const ListOrders orders("ro");
    // The RDP host is left out and the other four are sorted by the Romanian rules given to
    // orders.
    const auto sorted = S::sshHosts({beta, alphaLower, desk, alphaUpper, zed}, orders);
    std::vector<UUID> ids;
    for (const auto& h : sorted) ids.push_back(h.id);
    // Equal names ignoring case keep their order; "Ă" sorts after "A" and before "b" in Romanian.
    EXPECT_EQ(ids, (std::vector<UUID>{alphaLower.id, alphaUpper.id, zed.id, beta.id}));

    const auto edited = rule(beta.id, "127.0.0.1", 8080);
    struct Case {
        std::string label;
        std::optional<PortForwardRule> rule;
        std::optional<Host> selected;
        std::vector<Host> hosts;
        std::optional<UUID> preferred;
    };
    // The first row selects a different SSH host than the rule's, so beta can only come from the
    // rule. A selected host that does not offer SSH is passed over in favour of the first in the
    // sorted list, and with an empty list there is no preference.
    const std::vector<Case> cases{
        {"edited rule's host first", edited, alphaUpper, sorted, beta.id},
        {"selected SSH host", std::nullopt, beta, sorted, beta.id},
        {"selected RDP-only host gives the first by name", std::nullopt, desk, sorted, alphaLower.id},
        {"nothing selected", std::nullopt, std::nullopt, sorted, alphaLower.id},
        {"no SSH host", std::nullopt, desk, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(S::preferredHostID(c.rule, c.selected, c.hosts), c.preferred);
    }
}

TEST(PortForwardRuleEditorState, TheChosenHostIsTheFirstWithTheIdAndItsEndpointKeepsAnEmptyUser) {
    // The two share a name, so only the id can tell them apart.
    auto first = host("twin", "10.0.0.2", "");
    auto second = host("twin", "10.0.0.3", "root", 2222);
    const std::vector<Host> hosts{first, second};
    // The result points into the vector passed in, so it is usable only as long as that vector
    // lives and is not reallocated.
    EXPECT_EQ(S::chosenHost(hosts, second.id), &hosts[1]);
    EXPECT_EQ(S::chosenHost(hosts, std::nullopt), nullptr);
    EXPECT_EQ(S::chosenHost(hosts, UUID::random()), nullptr);
    // An empty user still leaves the "@" in front of the address.
    EXPECT_EQ(S::hostEndpoint(first), "@10.0.0.2:22");
    EXPECT_EQ(S::hostEndpoint(second), "root@10.0.0.3:2222");
}

}  // namespace
}  // namespace kestrix
