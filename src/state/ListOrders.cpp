/*
 * Implements the list orders on top of ICU. Two kinds of text comparison feed them: the locale's
 * collator, owned by each ListOrders object, and a locale-free order of NFC-composed text used for
 * active alerts. Each sort hands its matching comparison to a stable sort, so a comparison must
 * answer false for equal elements. The orders that need no collator are static and can be used
 * without an object.
 */
#include "state/ListOrders.hpp"

#include <stdexcept>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace kestrix {

namespace {

icu::UnicodeString unicode(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

// Gives canonically equal spellings the same bytes: "e" followed by a combining acute accent
// becomes the single character "é". If normalising fails, the input comes back unchanged; a
// missing normaliser throws.
std::string composed(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it must not be deleted.
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("NFC normaliser: ") + u_errorName(status));
    const auto normalized = nfc->normalize(unicode(utf8), status);
    if (U_FAILURE(status)) return std::string(utf8);
    std::string result;
    normalized.toUTF8String(result);
    return result;
}

}  // namespace

// Defined here so that the header needs no ICU includes.
struct ListOrders::Collation {
    std::unique_ptr<icu::Collator> collator;
};

int severityWeight(DashboardAlertItem::Severity severity) {
    switch (severity) {
    case DashboardAlertItem::Severity::critical: return 4;
    case DashboardAlertItem::Severity::offline: return 3;
    case DashboardAlertItem::Severity::stale: return 2;
    case DashboardAlertItem::Severity::warning: return 1;
    }
    // Reached only by a value outside the enumeration, which then ranks below a warning.
    return 0;
}

bool plainTextBefore(std::string_view a, std::string_view b) {
    // UTF-8 byte order is code-point order.
    return composed(a) < composed(b);
}

bool caseInsensitiveEqual(std::string_view a, std::string_view b) {
    // Full case folding can change the length, so "Straße" equals "STRASSE".
    return unicode(a).caseCompare(unicode(b), U_FOLD_CASE_DEFAULT) == 0;
}

// Throws if the collator can't be created or set up, so a constructed object has a usable one.
ListOrders::ListOrders(std::string_view locale) : collation_(std::make_unique<Collation>()) {
    UErrorCode status = U_ZERO_ERROR;
    // createInstance hands ownership to the caller, and the unique_ptr takes it before the status
    // is checked, so the throw below leaks nothing.
    collation_->collator.reset(icu::Collator::createInstance(icu::Locale(std::string(locale).c_str()), status));
    if (U_FAILURE(status) || !collation_->collator) throw std::runtime_error(std::string("collator: ") + u_errorName(status));
    // Secondary strength: letters and accents count, case does not.
    collation_->collator->setAttribute(UCOL_STRENGTH, UCOL_SECONDARY, status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("collator strength: ") + u_errorName(status));
}

// Must stay in this file: unique_ptr can destroy a Collation only where that type is complete.
ListOrders::~ListOrders() = default;

// "ana" and "Ana" compare equal here, so neither goes before the other. A failed comparison also
// answers false, which makes the two texts count as equal.
bool ListOrders::textBefore(std::string_view a, std::string_view b) const {
    UErrorCode status = U_ZERO_ERROR;
    const auto result = collation_->collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                               icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    return U_SUCCESS(status) && result == UCOL_LESS;
}

bool ListOrders::recordingBefore(const Recording& a, const Recording& b) const {
    if (a.startedAt == b.startedAt) return textBefore(a.title, b.title);
    return a.startedAt > b.startedAt;
}

// An offline alert (3) goes before a stale one (2) whatever the host names are; names matter only
// between equal weights.
bool ListOrders::activeAlertBefore(const DashboardAlertItem& a, const DashboardAlertItem& b) {
    const int wa = severityWeight(a.severity);
    const int wb = severityWeight(b.severity);
    if (wa != wb) return wa > wb;
    // Identical names need no normalising, and a strict order has to answer false for them.
    if (a.hostName == b.hostName) return false;
    return plainTextBefore(a.hostName, b.hostName);
}

bool ListOrders::notificationAlertBefore(const DashboardAlertItem& a, const DashboardAlertItem& b) {
    return a.timestamp > b.timestamp;
}

bool ListOrders::configuredKeyBefore(bool aUsed, std::string_view aDisplayPath, bool bUsed,
                                     std::string_view bDisplayPath) const {
    // When exactly one key is used, the answer is whether that one is a: used a before unused b is
    // true, the reverse false.
    if (aUsed != bUsed) return aUsed;
    return textBefore(aDisplayPath, bDisplayPath);
}

bool ListOrders::serviceOptionBefore(const DashboardMetricOption& a, const DashboardMetricOption& b) const {
    return textBefore(a.title, b.title);
}

bool ListOrders::portForwardRuleBefore(const PortForwardRule& a, const PortForwardRule& b) const {
    if (a.createdAt == b.createdAt) return textBefore(a.displayName(), b.displayName());
    return a.createdAt > b.createdAt;
}

bool ListOrders::trustedKeyBefore(std::string_view aDisplayName, std::int64_t aPort, std::string_view bDisplayName,
                                  std::int64_t bPort) const {
    // Without this check, names differing only in case would never reach the port, because
    // textBefore answers false both ways. With it, "Web" on port 22 goes before "web" on 2222.
    if (!caseInsensitiveEqual(aDisplayName, bDisplayName)) return textBefore(aDisplayName, bDisplayName);
    return aPort < bPort;
}

bool ListOrders::folderBefore(const HostFolder& a, const HostFolder& b) const {
    if (a.sortIndex != b.sortIndex) return a.sortIndex < b.sortIndex;
    return textBefore(a.name, b.name);
}

void ListOrders::sortTexts(std::vector<std::string>& texts) const {
    // The lambda carries `this` because the comparison needs the object's collator; the static
    // alert orders are passed directly.
    std::stable_sort(texts.begin(), texts.end(), [this](const auto& a, const auto& b) { return textBefore(a, b); });
}

void ListOrders::sortRecordings(std::vector<Recording>& recordings) const {
    std::stable_sort(recordings.begin(), recordings.end(),
                     [this](const auto& a, const auto& b) { return recordingBefore(a, b); });
}

void ListOrders::sortActiveAlerts(std::vector<DashboardAlertItem>& alerts) {
    std::stable_sort(alerts.begin(), alerts.end(), activeAlertBefore);
}

// Takes the list by value, so sorting leaves the caller's own list as it was.
std::vector<DashboardAlertItem> ListOrders::notificationOrdered(std::vector<DashboardAlertItem> alerts) {
    std::stable_sort(alerts.begin(), alerts.end(), notificationAlertBefore);
    return alerts;
}

void ListOrders::sortServiceOptions(std::vector<DashboardMetricOption>& options) const {
    std::stable_sort(options.begin(), options.end(),
                     [this](const auto& a, const auto& b) { return serviceOptionBefore(a, b); });
}

std::vector<PortForwardRule> ListOrders::portForwardRulesOrdered(std::vector<PortForwardRule> rules) const {
    std::stable_sort(rules.begin(), rules.end(), [this](const auto& a, const auto& b) { return portForwardRuleBefore(a, b); });
    return rules;
}

void ListOrders::sortFolders(std::vector<HostFolder>& folders) const {
    std::stable_sort(folders.begin(), folders.end(), [this](const auto& a, const auto& b) { return folderBefore(a, b); });
}

void ListOrders::removeRecording(std::vector<Recording>& recordings, const UUID& id) {
    // An identifier that matches nothing leaves the list unchanged.
    std::erase_if(recordings, [&](const Recording& recording) { return recording.id == id; });
}

}  // namespace kestrix
