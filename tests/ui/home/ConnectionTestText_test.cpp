#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include <cstring>
#include <filesystem>
#include <string>

#include "state/Localization.hpp"
#include "ui/home/ConnectionTestText.hpp"
#include "ui/widgets/KestrixUIText.hpp"

namespace kestrix {
namespace {

// Answers uiText from the shipped tables in one language, as the window's translator does.
class TableTranslator final : public QTranslator {
public:
    TableTranslator(const Localization& tables, AppLanguage language) : tables_(tables), language_(language) {}
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        if (!context || !sourceText || std::strcmp(context, uiTextContext) != 0) return {};
        return QString::fromStdString(tables_.localizedText(language_, sourceText));
    }

private:
    const Localization& tables_;
    AppLanguage language_;
};

TEST(ConnectionTestText, ProbeResultsAreShownInTheInterfaceLanguageWithTheirValues) {
    const Localization tables(std::filesystem::path(KESTRIX_TEST_DATA_DIR) / ".." / ".." / ".." / "share" / "kestrix" /
                              "localization");
    const struct {
        AppLanguage language;
        std::string message;
        std::string shown;
    } rows[] = {
        {AppLanguage::english, "Host unreachable sau portul 3390 este blocat.", "Host unreachable or port 3390 is blocked."},
        {AppLanguage::german, "TCP reachable și backend-ul xfreerdp este disponibil. NLA probe pe 10.0.0.5:3389 · 12ms",
         "TCP erreichbar und das xfreerdp-Backend ist verfügbar. NLA-Probe auf 10.0.0.5:3389 · 12ms"},
        {AppLanguage::english,
         "Portul răspunde, dar xfreerdp nu este instalat local pentru sesiuni live. TLS probe pe 127.0.0.1:40001 · 3ms",
         "The port answers, but xfreerdp is not installed here for live sessions. TLS probe on 127.0.0.1:40001 · 3ms"},
        {AppLanguage::german, "Completează hostul și username-ul înainte de test.", "Gib Host und Benutzernamen vor dem Test ein."},
        {AppLanguage::romanian, "Host unreachable sau portul 3390 este blocat.", "Host unreachable sau portul 3390 este blocat."},
        // An SSH test that went through, through a jump host or not, and one that stopped at the host key.
        {AppLanguage::english, "Handshake, host key și autentificare reușite prin publickey · 41ms",
         "Handshake, host key and sign-in succeeded with publickey · 41ms"},
        {AppLanguage::german, "Handshake, host key și autentificare reușite · 7ms", "Handshake, Host-Key und Anmeldung erfolgreich · 7ms"},
        {AppLanguage::german, "Host accesibil; verifică și acceptă host key-ul înainte de retestare: SHA256:abc",
         "Host erreichbar; prüfe und akzeptiere den Host-Key, bevor du erneut testest: SHA256:abc"},
        // An SSH test's failure: the error's base text and its detail, the jump host's name kept.
        {AppLanguage::english,
         "Autentificarea SSH a eșuat: Jump host-ul ops@127.0.0.44 a refuzat autentificarea. Printr-un jump host se intră doar "
         "cu o cheie, nu cu parolă: salvează-l ca host cu o cheie privată sau adaugă cheia în ssh-agent, apoi reîncearcă.",
         "SSH authentication failed: The jump host ops@127.0.0.44 refused the login. A jump host takes only a key, not a "
         "password: save it as a host with a private key or add the key to ssh-agent, then try again."},
        {AppLanguage::german, "Autentificarea SSH a eșuat: Connection reset by peer",
         "Die SSH-Authentifizierung ist fehlgeschlagen: Connection reset by peer"},
        {AppLanguage::german, "Nu s-a putut solicita PTY: Serverul a refuzat alocarea pseudo-terminalului",
         "Das PTY konnte nicht angefordert werden: Der Server hat die Zuweisung eines Pseudo-Terminals abgelehnt"},
        // A text the tables do not know, and one that only looks like a probe's, are shown as they are.
        {AppLanguage::english, "Connection refused by 10.0.0.5", "Connection refused by 10.0.0.5"},
        {AppLanguage::english, "Host unreachable sau portul 3390", "Host unreachable sau portul 3390"},
    };
    for (const auto& row : rows) {
        TableTranslator translator(tables, row.language);
        QCoreApplication::installTranslator(&translator);
        EXPECT_EQ(connectionTestText(row.message).toStdString(), row.shown) << row.message;
        QCoreApplication::removeTranslator(&translator);
    }
    // Without a translator the message stays as the transport wrote it.
    EXPECT_EQ(connectionTestText("Host unreachable sau portul 3390 este blocat.").toStdString(),
              "Host unreachable sau portul 3390 este blocat.");
}

}  // namespace
}  // namespace kestrix
