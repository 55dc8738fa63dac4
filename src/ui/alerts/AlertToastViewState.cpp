#include "ui/alerts/AlertToastViewState.hpp"

namespace kestrix::AlertToastViewState {

std::optional<Host> alertHost(const std::vector<Host>& hosts) {
    for (const auto& host : hosts) {
        if (host.health == Host::Health::crit || (host.alertText && !host.alertText->empty())) return host;
    }
    return std::nullopt;
}

std::string titleText(const std::optional<Host>& host) {
    if (!host) return "Avertizare infrastructură";
    return host->name + " — atenție";
}

std::string messageText(const std::optional<Host>& host) {
    if (!host) return "Nu există alerte critice active.";
    if (host->alertText) return *host->alertText;
    return "Necesită verificare manuală.";
}

}  // namespace kestrix::AlertToastViewState
