#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QColor>

#include "model/AppLanguage.hpp"
#include "model/Host.hpp"
#include "model/PortForwardRule.hpp"
#include "platform/Date.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"

namespace kestrix {

class Localization;

struct PortForwardPill {
    std::string text;
    QColor textColour;
    QColor fill;
    QColor outline;
    friend bool operator==(const PortForwardPill&, const PortForwardPill&) = default;
};

// Whether the rule listens beyond this machine. A blank address is the loopback default, as the rule editor
// and the save take it.
bool portForwardRuleExposed(const PortForwardRule& rule);

// The pills of a card in order: kind, status, auto start (when set), network exposed (when exposed).
std::vector<PortForwardPill> portForwardPills(const PortForwardRule& rule, PortForwardStatus status,
                                              const Localization& localization, AppLanguage language);

// Everything a rule card shows, in the application language; data texts are as stored.
struct PortForwardRuleCard {
    std::string title;
    std::vector<PortForwardPill> pills;
    std::string hostName;
    std::string loginLine;
    std::string localEndpoint;   // the stored address and port
    std::string arrow;
    std::string remoteEndpoint;  // the stored address and port
    std::string statusText;      // connection count while active, otherwise where a client connects
    std::optional<std::string> startedText;
    std::optional<std::string> exposureWarning;
    std::optional<std::string> failureMessage;
    bool stops = false;  // Stop while starting or active, Start otherwise
    std::string toggleTitle;
    KestrixSmallButton::Style toggleStyle = KestrixSmallButton::Style::primary;
};

PortForwardRuleCard portForwardRuleCard(const PortForwardRule& rule, const PortForwardRuntimeSnapshot& snapshot,
                                        const std::optional<Host>& host, const Localization& localization,
                                        AppLanguage language, const Date& now);

}  // namespace kestrix
