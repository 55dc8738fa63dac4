#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/DashboardAlertRule.hpp"
#include "model/Host.hpp"
#include "model/PortForwardRule.hpp"
#include "model/Recording.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

// critical 4, offline 3, stale 2, warning 1.
int severityWeight(DashboardAlertItem::Severity severity);

// Code-point order of the canonically composed (NFC) texts: case-sensitive, no locale.
bool plainTextBefore(std::string_view a, std::string_view b);
// Equal after Unicode case folding, without locale rules.
bool caseInsensitiveEqual(std::string_view a, std::string_view b);

// The fixed orders of the application state's lists. Each order is one comparison answering whether
// a goes strictly before b, and every sort is stable, so elements equal under an order keep their
// relative positions. Text order is the locale's collation ignoring case. Main thread only.
class ListOrders {
public:
    // `locale` is the ICU locale of text order.
    explicit ListOrders(std::string_view locale = "ro");
    ~ListOrders();
    ListOrders(const ListOrders&) = delete;
    ListOrders& operator=(const ListOrders&) = delete;

    // Imported private-key paths and the host names using a configured key.
    bool textBefore(std::string_view a, std::string_view b) const;
    // Latest start first, then title.
    bool recordingBefore(const Recording& a, const Recording& b) const;
    // Highest severity weight first, then host name in plain text order.
    static bool activeAlertBefore(const DashboardAlertItem& a, const DashboardAlertItem& b);
    // Latest first.
    static bool notificationAlertBefore(const DashboardAlertItem& a, const DashboardAlertItem& b);
    // Keys used by some host first, then display path.
    bool configuredKeyBefore(bool aUsed, std::string_view aDisplayPath, bool bUsed, std::string_view bDisplayPath) const;
    bool serviceOptionBefore(const DashboardMetricOption& a, const DashboardMetricOption& b) const;
    // Latest creation first, then display name.
    bool portForwardRuleBefore(const PortForwardRule& a, const PortForwardRule& b) const;
    // Display name (names equal ignoring case count as equal), then port ascending.
    bool trustedKeyBefore(std::string_view aDisplayName, std::int64_t aPort, std::string_view bDisplayName,
                          std::int64_t bPort) const;
    // Sort index ascending, then name.
    bool folderBefore(const HostFolder& a, const HostFolder& b) const;

    // Configured-key entries: anything with `usedByHostNames` and `displayPath`.
    template <typename Entry>
    bool configuredKeyEntryBefore(const Entry& a, const Entry& b) const {
        return configuredKeyBefore(!a.usedByHostNames.empty(), a.displayPath, !b.usedByHostNames.empty(), b.displayPath);
    }
    // Trusted-key entries: anything with `displayName` and `port`.
    template <typename Entry>
    bool trustedKeyEntryBefore(const Entry& a, const Entry& b) const {
        return trustedKeyBefore(a.displayName, a.port, b.displayName, b.port);
    }

    void sortTexts(std::vector<std::string>& texts) const;
    void sortRecordings(std::vector<Recording>& recordings) const;
    static void sortActiveAlerts(std::vector<DashboardAlertItem>& alerts);
    // A copy in notification order; the published list keeps its order.
    static std::vector<DashboardAlertItem> notificationOrdered(std::vector<DashboardAlertItem> alerts);
    void sortServiceOptions(std::vector<DashboardMetricOption>& options) const;
    // A copy in the port-forward screen's order; the stored list keeps insertion order.
    std::vector<PortForwardRule> portForwardRulesOrdered(std::vector<PortForwardRule> rules) const;
    void sortFolders(std::vector<HostFolder>& folders) const;

    template <typename Entry>
    void sortConfiguredKeys(std::vector<Entry>& entries) const {
        std::stable_sort(entries.begin(), entries.end(),
                         [this](const Entry& a, const Entry& b) { return configuredKeyEntryBefore(a, b); });
    }
    template <typename Entry>
    void sortTrustedKeys(std::vector<Entry>& entries) const {
        std::stable_sort(entries.begin(), entries.end(),
                         [this](const Entry& a, const Entry& b) { return trustedKeyEntryBefore(a, b); });
    }

    // Removes every recording with the identifier; the others keep their order.
    static void removeRecording(std::vector<Recording>& recordings, const UUID& id);

private:
    struct Collation;
    std::unique_ptr<Collation> collation_;
};

}  // namespace kestrix
