#include "monitoring/DashboardServiceCatalogue.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "platform/Text.hpp"

namespace kestrix {

namespace {

std::string hostText(const Host& host) {
    return text::lowercased(host.name + " " + host.address + " " + host.tag.value_or(""));
}

bool containsAny(const std::string& text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

bool rdpOnly(const Host& host) { return host.offers(Host::Kind::rdp) && !host.offers(Host::Kind::ssh); }

DashboardServiceDefinition definition(std::string id, std::string name, std::string pattern,
                                      std::vector<std::string> units) {
    return {std::move(id), std::move(name), std::move(pattern), std::move(units)};
}

DashboardServiceDefinition redis() { return definition("redis", "redis", "redis-server", {"redis", "redis-server"}); }
DashboardServiceDefinition postgres() {
    return definition("postgres", "postgres", "postgres", {"postgresql", "postgres"});
}
DashboardServiceDefinition nginx() { return definition("nginx", "nginx", "nginx", {"nginx"}); }
DashboardServiceDefinition container(std::vector<std::string> units) {
    return definition("container", "docker / podman", "dockerd|containerd|podman", std::move(units));
}

DashboardServiceDefinition app(const Host& host) {
    return definition("app", dashboardAppServiceLabel(host), dashboardAppProcessPattern(host),
                      dashboardAppUnitCandidates(host));
}

}  // namespace

std::string literalProcessPattern(std::string_view name) {
    std::string pattern;
    // The system keeps the first 15 characters of a process name.
    for (const char c : name.substr(0, 15)) {
        if (std::string_view("\\.[]{}()*+?^$|").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

std::string dashboardHostRole(const Host& host) {
    if (rdpOnly(host)) return "rdp";
    const auto text = hostText(host);
    if (containsAny(text, {"db", "postgres"})) return "db";
    if (containsAny(text, {"k8s", "node"})) return "k8s";
    if (containsAny(text, {"web", "api", "nginx"})) return "web";
    return "generic";
}

std::vector<DashboardServiceDefinition> dashboardServiceDefinitions(const Host& host) {
    const auto role = dashboardHostRole(host);
    if (role == "db") {
        return {postgres(), redis(), container({"docker", "podman"}),
                definition("backup", "backup", "backup|restic|duplicati|borg", {"backup", "restic", "duplicati", "borgbackup"}),
                app(host)};
    }
    if (role == "k8s") {
        return {container({"docker", "podman", "containerd"}), definition("kubelet", "kubelet", "kubelet", {"kubelet"}),
                redis(), app(host)};
    }
    if (role == "web") {
        return {nginx(), definition("php-fpm", "php-fpm", "php-fpm", {"php-fpm", "php8.1-fpm", "php8.2-fpm", "php8.3-fpm"}),
                redis(), app(host)};
    }
    if (role == "rdp") {
        return {definition("rdp", "rdp", "xrdp|termservice|mstsc", {"xrdp", "TermService"}),
                definition("agent", "agent", "kestrix|agent|telegraf", {"kestrix-agent", "telegraf"})};
    }
    return {nginx(), container({"docker", "podman", "containerd"}), postgres(), redis(), app(host)};
}

std::string dashboardAppServiceLabel(const Host& host) {
    const auto text = hostText(host);
    if (containsAny(text, {"wp", "wordpress"})) return "wordpress app";
    if (containsAny(text, {"api"})) return "api app";
    if (containsAny(text, {"python", "django", "flask"})) return "python app";
    if (containsAny(text, {"java", "spring"})) return "java app";
    if (containsAny(text, {"dotnet"})) return ".net app";
    return "custom app";
}

std::string dashboardAppProcessPattern(const Host& host) {
    const auto text = hostText(host);
    if (containsAny(text, {"wp", "wordpress"})) return "php-fpm|apache2|httpd";
    if (containsAny(text, {"api", "node"})) return "node|pm2|npm|yarn";
    if (containsAny(text, {"python", "django", "flask"})) return "gunicorn|uvicorn|python";
    if (containsAny(text, {"java", "spring"})) return "java";
    if (containsAny(text, {"dotnet"})) return "dotnet";
    // Nothing says what the application runs on: only a process named as one of its units is its own, not
    // any interpreter or web server that happens to run on the host.
    return "(app|application|backend|api|web|worker)$";
}

std::vector<std::string> dashboardAppUnitCandidates(const Host& host) {
    std::vector<std::string> units{"app", "application", "backend", "api", "web", "worker"};
    if (containsAny(hostText(host), {"wp", "wordpress"})) {
        units.emplace_back("apache2");
        units.emplace_back("httpd");
    }
    return units;
}

std::string hostEnvironmentTag(const Host& host) {
    if (host.tag) {
        const auto tag = text::uppercased(text::trimmingWhitespaceAndNewlines(*host.tag));
        if (!tag.empty() && tag != "TEMP") return tag;
    }
    const auto name = text::lowercased(host.name);
    if (name.find("prod") != std::string::npos) return "PROD";
    if (name.find("uat") != std::string::npos) return "UAT";
    if (name.find("stage") != std::string::npos || name.find("staging") != std::string::npos) return "STAGE";
    if (name.find("dev") != std::string::npos) return "DEV";
    return rdpOnly(host) ? "RDP" : "SSH";
}

}  // namespace kestrix
