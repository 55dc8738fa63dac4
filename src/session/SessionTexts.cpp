#include "session/SessionTexts.hpp"

#include <array>
#include <optional>
#include <variant>

namespace kestrix {

namespace {

// Its last datum is the failure that broke the upload off, a detail of its own.
constexpr std::string_view partlyOverwrittenForm =
    "Fișierul remote %@ poate fi parțial suprascris: upload-ul scris direct peste el s-a întrerupt (%@).";

// The details the SSH stack and the SFTP client build around data: the Romanian form of each, data as %@.
constexpr std::array<std::string_view, 33> detailForms = {
    "Autentificarea cu parolă a fost respinsă. Metode disponibile: %@",
    "Autentificarea cu parolă a eșuat după un succes parțial. Metode rămase: %@",
    "Serverul nu permite autentificare cu parolă. Metode disponibile: %@",
    "Serverul nu permite autentificare cu cheie publică. Metode disponibile: %@",
    "Serverul a respins cheia publică înainte de semnare. Metode disponibile: %@",
    "Host key necunoscută pentru %@: %@",
    "Host key schimbată pentru %@. Stored=%@ Received=%@",
    "Nu s-a putut porni ssh-agent: %@",
    "Răspuns neașteptat în timpul autentificării cu parolă: %@",
    "Răspuns neașteptat în timpul autentificării cu cheie publică: %@",
    "Fișierul cheii private nu există: %@",
    "Fișierul cheii private %@ are permisiuni prea permisive (0%@) și este accesibil altor utilizatori. Rulează `chmod 600 %@`.",
    // Before the plain key's form, which would take "criptată …" as the key.
    "Autentificarea cu cheia criptată %@ a fost respinsă",
    "Autentificarea cu cheia %@ a fost respinsă",
    "Autentificarea cu ssh-agent (%@) a fost respinsă",
    "Serverul a respins autentificarea Library SSH (%@)",
    "Operațiunea „%@” a depășit %@ secunde",
    "Versiune SSH remote nesuportată: %@",
    "Socket-ul ssh-agent nu există: %@",
    "Serverul SFTP a răspuns cu status %@: %@",
    "Jump host-ul %@ nu are o host key de încredere aici. Conectează-te o dată direct la el și acceptă-i host "
    "key-ul, apoi reîncearcă.",
    "Jump host-ul %@ a refuzat autentificarea. Printr-un jump host se intră doar cu o cheie, nu cu parolă: "
    "salvează-l ca host cu o cheie privată sau adaugă cheia în ssh-agent, apoi reîncearcă.",
    "Cheia privată %@ este protejată cu o passphrase, dar nu s-a dat niciuna. Scrie-o în câmpul Passphrase al "
    "hostului (editează hostul, Autentificare → SSH Key), apoi reconectează.",
    "Proxy-ul %@ nu răspunde (%@). Conexiunea SSH trece prin el și nu a ajuns la server: pornește proxy-ul sau "
    "schimbă-l în Setări → Rețea & Proxy, apoi reîncearcă.",
    "Proxy-ul %@ nu a răspuns în %@ secunde. Conexiunea SSH trece prin el și nu a ajuns la server: pornește "
    "proxy-ul sau schimbă-l în Setări → Rețea & Proxy, apoi reîncearcă.",
    "ProxyJump a închis transportul SSH: %@",
    "serverul SFTP nu a răspuns în %@ s",
    "Răspuns SFTP invalid: %@",
    "Calea remote există, dar nu este folder: %@",
    "Versiunea SFTP %@ nu este suportată.",
    "Pachet SFTP neașteptat: %@",
    partlyOverwrittenForm,
    "Textul conține caractere care nu pot fi salvate în encoding-ul original %@.",
};

// The data filled into `form` to give `text`, or none when the text does not have that form. Each %@
// takes the shortest text that lets the rest match; the last one takes what is left.
std::optional<std::vector<LocalizedArgument>> matchForm(std::string_view form, std::string_view text) {
    std::vector<LocalizedArgument> arguments;
    std::size_t formAt = 0;
    std::size_t textAt = 0;
    while (true) {
        const auto hole = form.find("%@", formAt);
        const auto literal = form.substr(formAt, hole == std::string_view::npos ? std::string_view::npos : hole - formAt);
        if (text.substr(textAt, literal.size()) != literal) return std::nullopt;
        textAt += literal.size();
        if (hole == std::string_view::npos) break;
        formAt = hole + 2;
        const auto nextHole = form.find("%@", formAt);
        const auto next = form.substr(formAt, nextHole == std::string_view::npos ? std::string_view::npos : nextHole - formAt);
        if (next.empty()) {
            if (nextHole != std::string_view::npos) return std::nullopt;
            arguments.emplace_back(std::string(text.substr(textAt)));
            return arguments;
        }
        const auto found = nextHole == std::string_view::npos ? text.rfind(next) : text.find(next, textAt);
        if (found == std::string_view::npos || found < textAt) return std::nullopt;
        arguments.emplace_back(std::string(text.substr(textAt, found - textAt)));
        textAt = found;
    }
    if (textAt != text.size()) return std::nullopt;
    return arguments;
}

}  // namespace

std::string SessionTexts::text(std::string_view key) const { return provider_ ? provider_(key) : std::string(key); }

std::string SessionTexts::format(std::string_view key, const std::vector<LocalizedArgument>& arguments) const {
    return formatLocalized(text(key), arguments);
}

std::string SessionTexts::sshErrorDescription(const SSHError& error) const {
    auto description = text(SSHError::baseText(error.errorCase()));
    const auto& detail = error.detail();
    if (!detail || detail->empty()) return description;
    return description + ": " + detailText(*detail);
}

std::string SessionTexts::detailText(std::string_view detail) const {
    // A whole SSH error's description, kept as text (a transfer's reason): its base text and its detail.
    for (auto each = 0; each <= static_cast<int>(SSHError::Case::unknown); ++each) {
        const auto base = SSHError::baseText(static_cast<SSHError::Case>(each));
        if (detail == base) return text(base);
        if (detail.starts_with(base) && detail.substr(base.size()).starts_with(": ")) {
            return text(base) + ": " + detailText(detail.substr(base.size() + 2));
        }
    }
    for (const auto form : detailForms) {
        auto arguments = matchForm(form, detail);
        if (!arguments) continue;
        if (form == partlyOverwrittenForm) {
            arguments->back() = detailText(std::get<std::string>(arguments->back()));
        }
        return format(form, *arguments);
    }
    return text(detail);
}

}  // namespace kestrix
