#include <algorithm>
#include <array>

#include "ai/LocalAIEngine.hpp"
#include "ai/LocalAIEngineText.hpp"
#include "platform/Text.hpp"

namespace kestrix {

using namespace engine_text;

namespace {

constexpr std::string_view wideTrimSet = " ,;:()[]{}'\"`";
constexpr std::string_view narrowTrimSet = " ,;()[]{}'\"`";

constexpr std::array<std::string_view, 31> toolNames{
    "/memory",         "/cpu",           "/disk",          "/inode-check",   "/inodes",         "/large-files",
    "/ports",          "/network",       "/dns",           "/connect",       "/tls",            "/services",
    "/service",        "/journal",       "/logs",          "/containers",    "/container-logs", "/docker-ps",
    "/docker-logs",    "/docker-stats",  "/docker-df",     "/docker-images", "/docker-volumes", "/podman-ps",
    "/podman-logs",    "/podman-stats",  "/podman-df",     "/podman-images", "/podman-volumes", "/compose-ps",
    "/compose-logs"};

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Every character is an ASCII letter, digit or one of the extra characters; at least one character.
bool consistsOf(std::string_view text, std::string_view extra) {
    if (text.empty()) return false;
    return std::ranges::all_of(text, [&](char c) { return isAsciiAlnum(c) || extra.find(c) != std::string_view::npos; });
}

bool isSizeThreshold(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.size() < 2) return false;
    const char unit = text.back();
    if (std::string_view("KkMmGgTt").find(unit) == std::string_view::npos) return false;
    text.remove_suffix(1);
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int> portNumber(std::string_view text) {
    const auto value = parseDecimal(text);
    if (!value || *value < 1 || *value > 65535) return std::nullopt;
    return static_cast<int>(*value);
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = a[i];
        auto y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string eraseIgnoringCase(std::string text, std::string_view part) {
    for (std::size_t at = 0; at + part.size() <= text.size();) {
        if (equalIgnoringAsciiCase(std::string_view(text).substr(at, part.size()), part)) {
            text.erase(at, part.size());
        } else {
            ++at;
        }
    }
    return text;
}

std::string asciiUppercased(std::string text) {
    for (auto& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

bool isPathLike(std::string_view word) {
    return word == "." || startsWithAnyOf(word, {"/", "./", "../", "~/"});
}


std::string portFilterCommand(int port) { return "ss -ltnp | grep -E ':" + std::to_string(port) + "\\b' || true"; }

}  // namespace

std::optional<std::string> LocalAIEngine::validatedPathToken(std::string_view word) {
    const auto token = trimCharacters(word, wideTrimSet);
    if (!consistsOf(token, "_./~*?+-")) return std::nullopt;
    return std::string(token);
}

std::optional<std::string> LocalAIEngine::validatedPlainPath(std::string_view word) {
    auto token = validatedPathToken(word);
    if (token && (hasPart(*token, "*") || hasPart(*token, "?"))) return std::nullopt;
    return token;
}

std::optional<std::string> LocalAIEngine::sizeFromWords(const std::vector<std::string>& words) {
    for (const auto& word : words) {
        auto candidate = eraseIgnoringCase(eraseIgnoringCase(std::string(trimCharacters(word, wideTrimSet)), "ib"), "b");
        if (!isSizeThreshold(candidate)) continue;
        if (!candidate.starts_with('+')) candidate.insert(0, "+");
        return asciiUppercased(candidate);
    }
    return std::nullopt;
}

std::optional<int> LocalAIEngine::portFromWords(const std::vector<std::string>& words) {
    for (const auto& word : words) {
        const auto token = trimCharacters(word, narrowTrimSet);
        if (const auto port = portNumber(token)) return port;
        const auto colon = token.rfind(':');
        if (colon == std::string_view::npos) continue;
        const auto digits = token.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        if (const auto port = portNumber(digits)) return port;
    }
    return std::nullopt;
}

std::optional<std::string> LocalAIEngine::validatedHost(std::string_view word) {
    const auto host = trimCharacters(word, narrowTrimSet);
    if (!consistsOf(host, "_.:-")) return std::nullopt;
    if (!std::ranges::any_of(host, isAsciiAlnum)) return std::nullopt;
    if (host == "." || host == ".." || host.starts_with('-') || host.starts_with('.') || host.ends_with('.')) {
        return std::nullopt;
    }
    return std::string(host);
}

std::optional<LocalAIEngine::HostTarget> LocalAIEngine::parseHostTarget(std::string_view word) {
    const auto text = trimCharacters(word, narrowTrimSet);
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        const auto port = portNumber(text.substr(colon + 1));
        const auto host = validatedHost(text.substr(0, colon));
        if (port && host) return HostTarget{*host, port};
    }
    if (auto host = validatedHost(text)) return HostTarget{std::move(*host), std::nullopt};
    return std::nullopt;
}

std::string LocalAIEngine::hostPortText(std::string_view host, int port) {
    if (!hasPart(host, ":") || host.starts_with('[')) return std::string(host) + ":" + std::to_string(port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

std::optional<std::string> LocalAIEngine::validatedUnitName(std::string_view word) {
    const auto unit = trimCharacters(word, narrowTrimSet);
    if (!consistsOf(unit, "_.@-") || unit == "." || unit == ".." || unit.starts_with('-')) return std::nullopt;
    return std::string(unit);
}

std::optional<std::string> LocalAIEngine::unitNameFromWords(const std::vector<std::string>& words) {
    for (const auto& word : words) {
        const auto lower = lowerText(word);
        if (isAmong(lower, {"status", "service", "serviciu", "serviciul", "journal", "logs", "loguri", "ultimele", "linii",
                            "systemd", "pentru"}) ||
            parseDecimal(word)) {
            continue;
        }
        if (auto unit = validatedUnitName(word)) return unit;
    }
    return std::nullopt;
}

std::optional<std::string> LocalAIEngine::validatedObjectName(std::string_view word) {
    const auto name = trimCharacters(word, narrowTrimSet);
    if (!consistsOf(name, "_.:/@+=-") || name == "." || name == ".." || name.starts_with('/') || name.ends_with('/')) {
        return std::nullopt;
    }
    return std::string(name);
}

std::optional<std::string> LocalAIEngine::containerNameFromArguments(const std::vector<std::string>& words) {
    for (const auto& word : words) {
        const auto lower = lowerText(word);
        if (isAmong(lower, {"all", "toate", "oprite", "stopped", "docker", "podman", "logs", "loguri", "tail", "ultimele",
                            "linii", "container", "containere"}) ||
            word.starts_with('-') || parseDecimal(word)) {
            continue;
        }
        if (auto name = validatedObjectName(word)) return name;
    }
    return std::nullopt;
}

LocalAIEngine::Draft LocalAIEngine::containerLogsTool(std::string_view tool, const std::vector<std::string>& arguments) {
    const std::string t(tool);
    if (const auto name = containerNameFromArguments(arguments)) {
        return {t + " logs --tail 100 " + *name,
                "Slash local pentru loguri container: citeste ultimele 100 de linii din `" + *name + "`."};
    }
    return {t + " ps --format 'table {{.Names}}\\t{{.Image}}\\t{{.Status}}\\t{{.Ports}}'",
            "Ai cerut loguri de container, dar lipseste numele; listeaza containerele si apoi ruleaza `" + t +
                " logs --tail 100 <container>`."};
}

bool LocalAIEngine::isLocalToolCommand(std::string_view lower) {
    const auto pieces = splitOnBlanks(lower);
    const std::string_view first = pieces.empty() ? lower : std::string_view(pieces.front());
    return std::ranges::find(toolNames, first) != toolNames.end();
}

std::optional<LocalAIEngine::Draft> LocalAIEngine::localToolCommand(std::string_view prompt, const Observation& observation) {
    const auto words = commandWords(prompt);
    if (words.empty()) return std::nullopt;
    const auto tool = lowerText(words.front());
    if (std::ranges::find(toolNames, tool) == toolNames.end()) return std::nullopt;
    const std::vector<std::string> arguments(words.begin() + 1, words.end());
    std::vector<std::string> folded;
    for (const auto& argument : arguments) folded.push_back(lowerText(foldDiacritics(argument)));
    const bool all = std::ranges::any_of(folded, [](const auto& w) { return isAmong(w, {"all", "toate", "oprite", "stopped"}); });
    const bool namesPodman = std::ranges::find(folded, "podman") != folded.end();
    const auto preferredTool = observation.hostCapabilities.preferredContainerTool.value_or("docker");
    const auto listing = all ? CommandRecipe::containersListAll : CommandRecipe::containersListActive;

    if (tool == "/memory") return Draft{"free -h", "Slash local `/memory`: sumar RAM read-only."};
    if (tool == "/cpu") return Draft{"ps aux --sort=-%cpu | head", "Slash local `/cpu`: top procese dupa CPU, fara modificari."};
    if (tool == "/disk") return catalogDraft(CommandRecipe::diskBasic);
    if (tool == "/inode-check" || tool == "/inodes") return catalogDraft(CommandRecipe::diskInodes);
    if (tool == "/large-files") {
        std::string path = ".";
        // The path test sees the words as typed, so "." and "./x" keep their leading dots.
        const auto typed = splitOnBlanks(prompt);
        for (std::size_t i = 1; i < typed.size(); ++i) {
            const auto candidate = trimCharacters(typed[i], wideTrimSet);
            if (!isPathLike(candidate)) continue;
            if (auto plain = validatedPlainPath(candidate)) path = *plain;
            break;
        }
        RecipeParameters parameters;
        parameters.path = path;
        parameters.size = sizeFromWords(arguments).value_or("+100M");
        return catalogDraft(CommandRecipe::findLargeFiles, parameters);
    }
    if (tool == "/ports") {
        if (const auto port = portFromWords(arguments)) {
            return Draft{portFilterCommand(*port),
                         "Slash local `/ports`: filtreaza listener-ele pentru portul " + std::to_string(*port) + ", read-only."};
        }
        return Draft{"ss -ltnp", "Slash local `/ports`: listeaza listener-ele TCP, read-only."};
    }
    if (tool == "/network") return catalogDraft(CommandRecipe::networkDiagnostic);
    if (tool == "/dns") {
        return Draft{"resolvectl status 2>/dev/null || cat /etc/resolv.conf",
                     "Slash local `/dns`: citeste configuratia DNS locala fara modificari."};
    }
    if (tool == "/connect" || tool == "/tls") {
        const auto target = arguments.empty() ? std::nullopt : parseHostTarget(arguments.front());
        if (!target) {
            if (tool == "/connect") return catalogDraft(CommandRecipe::networkDiagnostic);
            return Draft{"echo | openssl s_client -servername <host> -connect <host>:443 2>/dev/null | openssl x509 -noout -dates -subject",
                         "Slash local `/tls`: inlocuieste `<host>` cu domeniul tinta pentru verificare certificat."};
        }
        auto port = target->port;
        if (!port) port = portFromWords(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
        const auto p = port.value_or(443);
        const auto hostPort = target->host + ":" + std::to_string(p);
        if (tool == "/connect") {
            return Draft{"nc -vz " + target->host + " " + std::to_string(p),
                         "Slash local `/connect`: verifica TCP connectivitatea catre " + hostPort + "."};
        }
        return Draft{"echo | openssl s_client -servername " + target->host + " -connect " + hostPortText(target->host, p) +
                         " 2>/dev/null | openssl x509 -noout -dates -subject",
                     "Slash local `/tls`: verifica certificatul TLS pentru " + hostPort + ", read-only."};
    }
    if (tool == "/services") return catalogDraft(CommandRecipe::systemFailedServices);
    if (tool == "/service") {
        if (const auto unit = unitNameFromWords(arguments)) {
            return Draft{"systemctl status " + *unit + " --no-pager",
                         "Slash local `/service`: citeste statusul systemd pentru `" + *unit + "`."};
        }
        return catalogDraft(CommandRecipe::systemFailedServices);
    }
    if (tool == "/journal" || tool == "/logs") {
        if (const auto unit = unitNameFromWords(arguments)) {
            return Draft{"journalctl -u " + *unit + " -n 100 --no-pager",
                         "Slash local `" + tool + "`: citeste ultimele 100 de linii pentru `" + *unit + "`."};
        }
        return Draft{"journalctl -xe --no-pager | tail -80",
                     "Slash local `" + tool + "`: citeste logurile recente si limiteaza outputul."};
    }
    if (tool == "/containers") {
        std::optional<std::string> named;
        for (const auto& word : folded) {
            if (word == "docker" || word == "podman") {
                named = word;
                break;
            }
        }
        RecipeParameters parameters;
        parameters.containerTool = named.value_or(preferredTool);
        return catalogDraft(listing, parameters);
    }
    if (tool == "/container-logs") return containerLogsTool(preferredTool, arguments);

    const std::string runtime = tool.starts_with("/podman-") ? "podman" : "docker";
    RecipeParameters withTool;
    withTool.containerTool = runtime;
    if (tool == "/docker-ps" || tool == "/podman-ps") return catalogDraft(listing, withTool);
    if (tool == "/docker-logs" || tool == "/podman-logs") return containerLogsTool(runtime, arguments);
    if (tool == "/docker-stats" || tool == "/podman-stats") return catalogDraft(CommandRecipe::containersStats, withTool);
    if (tool == "/docker-df" || tool == "/podman-df") return catalogDraft(CommandRecipe::containersDisk, withTool);
    if (tool == "/docker-images" || tool == "/podman-images") {
        const auto title = runtime == "podman" ? "Podman" : "Docker";
        return Draft{runtime + " images --format 'table {{.Repository}}\\t{{.Tag}}\\t{{.Size}}\\t{{.CreatedSince}}'",
                     "Slash local `" + tool + "`: listeaza imaginile " + title + " fara modificari."};
    }
    if (tool == "/docker-volumes" || tool == "/podman-volumes") {
        const auto title = runtime == "podman" ? "Podman" : "Docker";
        return Draft{runtime + " volume ls", "Slash local `" + tool + "`: listeaza volumele " + title + " fara modificari."};
    }
    const std::string compose = namesPodman ? "podman" : "docker";
    if (tool == "/compose-ps") {
        return Draft{compose + " compose ps", "Slash local `/compose-ps`: listeaza serviciile compose fara modificari."};
    }
    return Draft{compose + " compose logs --tail=100", "Slash local `/compose-logs`: citeste ultimele 100 de linii din compose logs."};
}

}  // namespace kestrix
