/*
 * Checks how error texts written in Romanian are turned into another language. A SessionTexts gets
 * a lookup function from key to text; it recognises a known Romanian form, takes out the data that
 * stands at each %@ and puts it into the form of the target language. sshErrorDescription() starts
 * from an error's case and detail, detailText() from a finished sentence, and both have to give
 * the same words. The first test uses a small table of its own, the others the JSON tables shipped
 * with the program, so a key changed in the code but not in those tables fails here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "session/SessionTexts.hpp"
#include "sftp/SFTPError.hpp"
#include "ssh/transport/ProxyCommandTransport.hpp"

namespace kestrix {
namespace {

// An English table of the few texts the cases use; any other key is its own text, as in the tables.
SessionTexts englishTexts() {
    // The table is static, so the lambda below can use it without a capture and it outlives the
    // SessionTexts returned. std::less<> lets find() take the string_view directly, without
    // building a string for each lookup.
    static const std::map<std::string, std::string, std::less<>> table{
        {"Autentificarea SSH a eșuat", "SSH authentication failed"},
        {"Verificarea host key a eșuat", "Host key verification failed"},
        {"Operațiunea SSH a depășit timpul de așteptare", "The SSH operation timed out"},
        {"Nu s-a putut deschide conexiunea socket", "The socket connection could not be opened"},
        {"Autentificarea cu parolă a fost respinsă. Metode disponibile: %@", "Password authentication was rejected. Available methods: %@"},
        {"Host key necunoscută pentru %@: %@", "Unknown host key for %@: %@"},
        {"Host key schimbată pentru %@. Stored=%@ Received=%@", "Host key changed for %@. Stored=%@ Received=%@"},
        {"Parola SSH nu este disponibilă în keyring-ul desktopului.", "The SSH password is not available in the desktop keyring."},
        {"Serverul nu acceptă metoda de autentificare configurată", "The server does not accept the configured authentication method"},
        {"Fișierul cheii private %@ are permisiuni prea permisive (0%@) și este accesibil altor utilizatori. Rulează `chmod 600 %@`.",
         "The private key file %@ has too open permissions (0%@) and other users can read it. Run `chmod 600 %@`."},
        {"Autentificarea cu cheia criptată %@ a fost respinsă", "Authentication with the encrypted key %@ was rejected"},
        {"Autentificarea cu cheia %@ a fost respinsă", "Authentication with the key %@ was rejected"},
        {"Operațiunea „%@” a depășit %@ secunde", "The operation “%@” took longer than %@ seconds"},
    };
    return SessionTexts([](std::string_view key) {
        const auto found = table.find(key);
        // A key with no entry comes back unchanged, which is what leaves an unknown detail such as
        // "Connection refused" as it was.
        return found == table.end() ? std::string(key) : found->second;
    });
}

// An error's description is built from its case and its detail in the language: a detail the SSH stack
// builds around data keeps the data, and a detail from elsewhere stays as it came.
TEST(SessionTexts, AnSSHErrorIsDescribedInTheLanguageFromItsParts) {
    struct Case {
        SSHError error;
        std::string english;
    };
    const std::vector<Case> cases{
        {SSHError::authenticationFailed(), "SSH authentication failed"},
        {SSHError::authenticationFailed("Autentificarea cu parolă a fost respinsă. Metode disponibile: publickey,password"),
         "SSH authentication failed: Password authentication was rejected. Available methods: publickey,password"},
        {SSHError::authenticationFailed("Parola SSH nu este disponibilă în keyring-ul desktopului."),
         "SSH authentication failed: The SSH password is not available in the desktop keyring."},
        {SSHError::hostKeyVerificationFailed("Host key necunoscută pentru 127.0.0.1: SHA256:a:b"),
         "Host key verification failed: Unknown host key for 127.0.0.1: SHA256:a:b"},
        {SSHError::hostKeyVerificationFailed("Host key schimbată pentru web. Stored=SHA256:old Received=SHA256:new"),
         "Host key verification failed: Host key changed for web. Stored=SHA256:old Received=SHA256:new"},
        {SSHError::socketOpenFailed("Connection refused"), "The socket connection could not be opened: Connection refused"},
        {SSHError::authenticationFailed("Serverul nu acceptă metoda de autentificare configurată"),
         "SSH authentication failed: The server does not accept the configured authentication method"},
        {SSHError::authenticationFailed("Fișierul cheii private /k/id are permisiuni prea permisive (0644) și este accesibil altor "
                                        "utilizatori. Rulează `chmod 600 /k/id`."),
         "SSH authentication failed: The private key file /k/id has too open permissions (0644) and other users can read it. "
         "Run `chmod 600 /k/id`."},
        {SSHError::authenticationFailed("Autentificarea cu cheia criptată /k/id a fost respinsă"),
         "SSH authentication failed: Authentication with the encrypted key /k/id was rejected"},
        {SSHError::authenticationFailed("Autentificarea cu cheia /k/id a fost respinsă"),
         "SSH authentication failed: Authentication with the key /k/id was rejected"},
        {SSHError::timeout("Operațiunea „auth” a depășit 15 secunde"),
         "The SSH operation timed out: The operation “auth” took longer than 15 seconds"},
        // Almost a known form, but not quite: left as it came.
        {SSHError::authenticationFailed("Autentificarea cu parolă a fost respinsă"),
         "SSH authentication failed: Autentificarea cu parolă a fost respinsă"},
    };
    const auto english = englishTexts();
    // Made without a lookup function, it keeps the Romanian wording, so its result must equal the
    // error's own description.
    const SessionTexts romanian;
    for (const auto& c : cases) {
        // The Romanian description is printed on failure, to show which case of the table went
        // wrong.
        EXPECT_EQ(english.sshErrorDescription(c.error), c.english) << c.error.description();
        EXPECT_EQ(romanian.sshErrorDescription(c.error), c.error.description());
    }
}

SessionTexts shippedTexts(const char* code) {
    // The path climbs two levels from the test data folder to the shipped tables, so the test
    // reads the same files as the program and not a copy.
    const auto tablesFolder = std::filesystem::path(KESTRIX_TEST_DATA_DIR) / ".." / ".." / "share" / "kestrix" / "localization";
    std::ifstream stream(tablesFolder / code / "Localizable.json");
    // Parsing throws when the file is missing or malformed, so the test fails there and does not
    // go on with an empty table. The table is shared because the lambda needs it after this
    // function has returned.
    auto table = std::make_shared<const nlohmann::json>(nlohmann::json::parse(stream));
    return SessionTexts([table](std::string_view key) {
        const auto found = table->find(std::string(key));
        // As in the small table above, a key without a translation gives itself back. In a
        // comparison with English or German this shows up as a Romanian text.
        return found == table->end() ? std::string(key) : found->get<std::string>();
    });
}

// The details the window met in Romanian among English and German texts, through the shipped tables.
TEST(SessionTexts, TheShippedTablesWordTheAgentSocketThePTYRefusalAndTheSFTPStatus) {
    const auto shipped = [](const char* code) { return shippedTexts(code); };
    // The expected texts keep the socket path and the server's "Permission denied" as they came;
    // only the words around them change with the language.
    const struct {
        const char* code;
        std::string socket;
        std::string pty;
        std::string status;
    } cases[] = {
        {"en", "SSH authentication failed: The ssh-agent socket does not exist: /run/a.sock",
         "The PTY could not be requested: The server refused to allocate a pseudo-terminal",
         "The SFTP server answered with status 3: Permission denied"},
        {"de", "Die SSH-Authentifizierung ist fehlgeschlagen: Der ssh-agent-Socket existiert nicht: /run/a.sock",
         "Das PTY konnte nicht angefordert werden: Der Server hat die Zuweisung eines Pseudo-Terminals abgelehnt",
         "Der SFTP-Server antwortete mit Status 3: Permission denied"},
    };
    for (const auto& c : cases) {
        const auto texts = shipped(c.code);
        EXPECT_EQ(texts.sshErrorDescription(SSHError::authenticationFailed("Socket-ul ssh-agent nu există: /run/a.sock")), c.socket)
            << c.code;
        EXPECT_EQ(texts.sshErrorDescription(SSHError::ptyRequestFailed("Serverul a refuzat alocarea pseudo-terminalului")), c.pty)
            << c.code;
        // This goes through detailText() because the sentence is given whole, with no SSH error
        // and so no title in front of it.
        EXPECT_EQ(texts.detailText("Serverul SFTP a răspuns cu status 3: Permission denied"), c.status) << c.code;
    }
}

// The SFTP client's failures and the ProxyJump transport's end, each made by the code that makes it, as a
// transfer row or a banner keeps it, and worded in each language through the shipped tables; the server's and
// the ssh child's own words stay as they came.
TEST(SessionTexts, TheSFTPFailuresAndTheProxyJumpEndAreWordedInEachLanguage) {
    const std::vector<std::string> hops{"ops@127.0.0.1:2200"};
    // Builds the full Romanian sentence, title included, from the summary of the ssh child. With
    // an empty summary the sentence ends after "transport", with no colon left hanging. The hop
    // passed in does not appear in the expected texts.
    const auto closed = [&](const std::string& summary) {
        return SSHError::disconnected(proxyJumpClosedDetail(summary, hops)).description();
    };
    // Used twice: as a row of its own, and as the cause inside the row on a partly overwritten
    // file. There the inner sentence has to be translated as well, between the parentheses of the
    // outer one.
    const auto status = SFTPError::status(4, "Failure").description();
    // `kept` is the Romanian sentence produced by the error classes and not typed in here, so a
    // change of their wording that the tables do not follow is noticed. The ssh child's text in
    // the second row holds several colons and must still come through as one piece.
    const struct {
        const char* name;
        std::string kept;
        std::string english;
        std::string german;
    } rows[] = {
        {"write refused (a full disk)", status, "The SFTP server answered with status 4: Failure",
         "Der SFTP-Server antwortete mit Status 4: Failure"},
        {"ProxyJump ended with the child's words", closed("channel 0: open failed: connect failed: Connection refused"),
         "The SSH connection was interrupted: ProxyJump closed the SSH transport: channel 0: open failed: connect failed: "
         "Connection refused",
         "Die SSH-Verbindung wurde unterbrochen: ProxyJump hat den SSH-Transport geschlossen: channel 0: open failed: "
         "connect failed: Connection refused"},
        {"ProxyJump ended without a word", closed(""), "The SSH connection was interrupted: ProxyJump closed the SSH transport",
         "Die SSH-Verbindung wurde unterbrochen: ProxyJump hat den SSH-Transport geschlossen"},
        {"not connected", SFTPError::notConnected().description(), "The SFTP session is not connected.",
         "Die SFTP-Sitzung ist nicht verbunden."},
        {"not a folder", SFTPError::expectedDirectory("/srv/data").description(),
         "The remote path exists but is not a folder: /srv/data", "Der entfernte Pfad existiert, ist aber kein Ordner: /srv/data"},
        {"an old protocol", SFTPError::protocolVersionUnsupported(4).description(), "SFTP version 4 is not supported.",
         "SFTP-Version 4 wird nicht unterstützt."},
        {"broken off in place", SFTPError::partlyOverwritten("/srv/a.bin", status).description(),
         "The remote file /srv/a.bin may be partly overwritten: the upload written straight over it was interrupted (The "
         "SFTP server answered with status 4: Failure).",
         "Die entfernte Datei /srv/a.bin ist womöglich teilweise überschrieben: der direkt darüber geschriebene Upload wurde "
         "unterbrochen (Der SFTP-Server antwortete mit Status 4: Failure)."},
        {"a silent server", SSHError::timeout("serverul SFTP nu a răspuns în 8 s").description(),
         "The SSH operation timed out: the SFTP server did not answer within 8 s",
         "Die SSH-Operation hat das Zeitlimit überschritten: der SFTP-Server hat nicht innerhalb von 8 s geantwortet"},
        {"the channel gone", SSHError::disconnected("Canalul SFTP s-a închis").description(),
         "The SSH connection was interrupted: The SFTP channel closed",
         "Die SSH-Verbindung wurde unterbrochen: Der SFTP-Kanal wurde geschlossen"},
    };
    const auto romanian = shippedTexts("ro");
    const auto english = shippedTexts("en");
    const auto german = shippedTexts("de");
    for (const auto& row : rows) {
        // Adds the row's name to a failure report, since the three checks below look alike for
        // each row.
        SCOPED_TRACE(row.name);
        // The Romanian table must leave the sentence as it is, so text that is already Romanian
        // passes through the same path without harm.
        EXPECT_EQ(romanian.detailText(row.kept), row.kept);
        EXPECT_EQ(english.detailText(row.kept), row.english);
        EXPECT_EQ(german.detailText(row.kept), row.german);
    }
    // The terminal's line and the bell word the error from its parts, as the row does from its text.
    const auto error = SSHError::disconnected(proxyJumpClosedDetail("", hops));
    EXPECT_EQ(english.sshErrorDescription(error), english.detailText(error.description()));
    EXPECT_EQ(german.sshErrorDescription(error), german.detailText(error.description()));
}

}  // namespace
}  // namespace kestrix
