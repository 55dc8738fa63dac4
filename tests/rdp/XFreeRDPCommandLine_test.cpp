/*
 * Checks the parts of the xfreerdp transport that need no running client: how an exit becomes a
 * status and a message, which arguments a request yields, how the password goes through a pipe and
 * where the program is looked for. Classification weighs the client's output, its exit code and
 * the security mode together. The argument and pipe tests belong together: the command line
 * carries /from-stdin in place of the password, which then follows on standard input as one line.
 * The locator test passes its folders and path text as arguments, so a client installed on the
 * machine plays no part.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <fstream>
#include <string>
#include <vector>

#include <boost/asio/connect_pipe.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/writable_pipe.hpp>

#include "rdp/XFreeRDPTransport.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

using Status = RDPConnectionStatus;
const std::string fingerprint =
    "c7:3e:74:da:f8:9c:a0:33:5b:8b:ca:36:ff:13:fb:ca:eb:6c:bd:72:73:cb:10:9b:c9:d5:0f:ab:8e:6f:53:e1";
const std::string rejectedText = "Credentialele au fost respinse.";
const std::string unreachable = "Hostul nu răspunde pe portul configurat.";
const std::string versionText =
    "Versiunea xfreerdp instalată nu suportă citirea parolei din stdin. Actualizează FreeRDP pentru conectare fără parolă "
    "în argumentele procesului.";

// In these rows the output decides first and the exit code only when no phrase fits. The order
// matters because one output can fit two rules: "timed out; certificate check failed" with code 1
// is a timeout, not a certificate problem. Letter case does not matter, as "Logon Failure" and
// "ACCESS DENIED" show.
TEST(XFreeRDPExitClassifier, RowsApplyInOrder) {
    struct Row {
        const char* name;
        std::string output;
        int exitStatus;
        Status status;
        std::string message;
    };
    // Some words count only together with a partner: from-stdin needs unknown, invalid or
    // unrecognized beside it, and certificate needs failed. So "certificate stored" with code 0 is
    // an ordinary end. The last row puts stray bytes and a cut-off UTF-8 sequence around the
    // phrase; the search has to work on such output without decoding it first.
    const std::vector<Row> rows{
        {"from-stdin unknown comes before a logon failure", "Unknown option /from-stdin ... LOGON FAILURE", 1, Status::unavailable, versionText},
        {"from-stdin invalid", "invalid argument from-stdin", 1, Status::unavailable, versionText},
        {"from-stdin unrecognized", "unrecognized: from-stdin", 1, Status::unavailable, versionText},
        {"logon failure", "Logon Failure", 1, Status::authenticationFailed, rejectedText},
        {"authentication failure", "NLA: authentication failure", 1, Status::authenticationFailed, rejectedText},
        {"access denied", "ACCESS DENIED", 1, Status::authenticationFailed, rejectedText},
        {"capital error name", "freerdp_set_last_error_ex ERRCONNECT_LOGON_FAILURE [0x00020014]", 134, Status::authenticationFailed, rejectedText},
        {"from-stdin alone falls through", "reading password from-stdin", 0, Status::disconnected, "Sesiunea remote este oprită."},
        {"timeout", "connect timeout", 1, Status::timeout, "Handshake-ul inițial a expirat."},
        {"timed out before certificate failed", "timed out; certificate check failed", 1, Status::timeout, "Handshake-ul inițial a expirat."},
        {"resource temporarily unavailable", "Resource temporarily unavailable", 1, Status::hostUnreachable, unreachable},
        {"name or service not known", "Name or service not known", 1, Status::hostUnreachable, unreachable},
        {"transport failed", "transport failed", 1, Status::hostUnreachable, unreachable},
        {"connection failed", "Connection failed", 1, Status::hostUnreachable, unreachable},
        {"no route to host", "No route to host", 1, Status::hostUnreachable, unreachable},
        {"certificate failed", "certificate not trusted ... ERRCONNECT_TLS_CONNECT_FAILED", 143, Status::unavailable,
         "Sesiunea a fost blocată de validarea certificatului."},
        {"certificate without failed falls through", "certificate stored", 0, Status::disconnected, "Sesiunea remote este oprită."},
        {"clean exit", "bye", 0, Status::disconnected, "Sesiunea remote este oprită."},
        {"other exit", "", 131, Status::connectionLost, "Sesiunea xfreerdp s-a închis cu exit code 131."},
        {"negative exit", "", -1, Status::connectionLost, "Sesiunea xfreerdp s-a închis cu exit code -1."},
        {"bytes that are not UTF-8 around the words", std::string("\xff\xc4 LOGON FAILURE \xe2\x82"), 1, Status::authenticationFailed, rejectedText},
    };
    for (const auto& row : rows) {
        // No security mode is passed, so these answers hold for the parameter's default.
        const auto [status, message] = XFreeRDPTransport::classifyExit(row.output, row.exitStatus);
        EXPECT_EQ(status, row.status) << row.name;
        EXPECT_EQ(message, row.message) << row.name;
    }
}

// What freerdp 2's xfreerdp printed and returned against the shadow server of the tests: a wrong password
// under NLA ends in a transport failure after the server hung up (147), a closed port in a broken pipe on the
// first write (147), a security mode the server refuses in 133, an address no route reaches in 141.
TEST(XFreeRDPExitClassifier, TheClientsOwnFailuresNameWhatTheUserMustDo) {
    // Shares the error name ERRCONNECT_CONNECT_TRANSPORT_FAILED with serverGone below, so the name
    // alone cannot tell a hang-up during the handshake from a session lost later. The exit code
    // can: 147 here, 131 there.
    const std::string serverHungUp =
        "[ERROR][com.freerdp.core.transport] - BIO_read returned a system error 0: Success\n"
        "[ERROR][com.freerdp.core] - transport_read_layer:freerdp_set_last_error_ex ERRCONNECT_CONNECT_TRANSPORT_FAILED "
        "[0x0002000D]\n[ERROR][com.freerdp.core] - freerdp_post_connect failed\n";
    // Has the same error name and the same code 147 as a hang-up by the server. Only the broken
    // pipe on a write tells that nobody listens, and it has to win over the NLA reading of 147, or
    // a closed port would be reported as a wrong password.
    const std::string writeFailed =
        "[ERROR][com.freerdp.core.transport] - BIO_should_retry returned a system error 32: Broken pipe\n"
        "[ERROR][com.freerdp.core] - transport_write:freerdp_set_last_error_ex ERRCONNECT_CONNECT_TRANSPORT_FAILED "
        "[0x0002000D]\n";
    // The same read failure once the session ran, when the server went away: exit code 131.
    const std::string serverGone =
        "[ERROR][com.freerdp.core.transport] - BIO_read returned a system error 0: Success\n"
        "[ERROR][com.freerdp.core] - transport_read_layer:freerdp_set_last_error_ex ERRCONNECT_CONNECT_TRANSPORT_FAILED "
        "[0x0002000D]\n[INFO][com.freerdp.client.common] - Network disconnect!\n";
    // Speaks of a failure in several words but not of a login, so it may not end up as rejected
    // credentials. The expected message names the mode the request asked for, which is why the
    // classifier needs it.
    const std::string negotiation =
        "[WARN][com.freerdp.core.nego] - Error: HYBRID_REQUIRED_BY_SERVER\n"
        "[ERROR][com.freerdp.core.nego] - Protocol Security Negotiation Failure\n"
        "[ERROR][com.freerdp.core] - rdp_client_connect:freerdp_set_last_error_ex ERRCONNECT_SECURITY_NEGO_CONNECT_FAILED "
        "[0x0002000C]\n";
    // Holds ERRCONNECT_CONNECT_FAILED, a different name from the one with TRANSPORT in it; the
    // diagnostics have to give this one whole.
    const std::string noRoute =
        "[ERROR][com.freerdp.core] - freerdp_tcp_connect:freerdp_set_last_error_ex ERRCONNECT_CONNECT_FAILED [0x00020006]\n"
        "[ERROR][com.freerdp.core] - failed to connect to 192.0.2.10\n";
    const std::string nlaRejected =
        "Serverul RDP a respins autentificarea NLA și a închis conexiunea. Verifică username-ul, domeniul și parola.";
    const std::string closedEarly = "Serverul RDP a închis conexiunea înainte ca sesiunea să înceapă.";
    const std::string refused = "Hostul răspunde, dar refuză conexiunea pe portul configurat: nu ascultă niciun server RDP acolo.";
    struct Row {
        const char* name;
        std::string output;
        int exitStatus;
        RDPSecurityMode mode;
        Status status;
        std::string message;
        // What exitDiagnostics should return: the exit code, followed after a middle dot by the
        // ERRCONNECT name when the output holds one.
        std::string diagnostics;
    };
    // The mode can change the meaning of the same evidence. With serverHungUp and code 147, NLA
    // gives authenticationFailed, because there the login is part of the handshake and a hang-up
    // points at the credentials; TLS gives connectionLost, because the login would come later.
    // Where the output is empty the code has to be enough, as 134, 140 and 147 show.
    const std::vector<Row> rows{
        {"a wrong password under NLA", serverHungUp, 147, RDPSecurityMode::nla, Status::authenticationFailed, nlaRejected,
         "xfreerdp exit code 147 · ERRCONNECT_CONNECT_TRANSPORT_FAILED"},
        {"the same hang-up under TLS says nothing of the login", serverHungUp, 147, RDPSecurityMode::tls,
         Status::connectionLost, closedEarly, "xfreerdp exit code 147 · ERRCONNECT_CONNECT_TRANSPORT_FAILED"},
        {"a first write finding no listener", writeFailed, 147, RDPSecurityMode::nla, Status::connectionRefused, refused,
         "xfreerdp exit code 147 · ERRCONNECT_CONNECT_TRANSPORT_FAILED"},
        {"a session whose server went away is no login failure", serverGone, 131, RDPSecurityMode::nla,
         Status::connectionLost, "Sesiunea xfreerdp s-a închis cu exit code 131.",
         "xfreerdp exit code 131 · ERRCONNECT_CONNECT_TRANSPORT_FAILED"},
        {"exit code 147 alone under NLA", "", 147, RDPSecurityMode::nla, Status::authenticationFailed, nlaRejected,
         "xfreerdp exit code 147"},
        {"a security mode the server refuses", negotiation, 133, RDPSecurityMode::tls, Status::unavailable,
         "Serverul RDP nu acceptă modul de securitate TLS. Alege alt mod de securitate în setările RDP ale hostului.",
         "xfreerdp exit code 133 · ERRCONNECT_SECURITY_NEGO_CONNECT_FAILED"},
        {"no route to the address", noRoute, 141, RDPSecurityMode::nla, Status::hostUnreachable, unreachable,
         "xfreerdp exit code 141 · ERRCONNECT_CONNECT_FAILED"},
        {"a refused connection", "connect: Connection refused", 131, RDPSecurityMode::nla, Status::connectionRefused, refused,
         "xfreerdp exit code 131"},
        {"a name that does not resolve", "", 140, RDPSecurityMode::tls, Status::hostUnreachable, unreachable,
         "xfreerdp exit code 140"},
        {"the exit code of a logon failure alone", "", 134, RDPSecurityMode::tls, Status::authenticationFailed, rejectedText,
         "xfreerdp exit code 134"},
        {"a TLS handshake the server broke off", "ERRCONNECT_TLS_CONNECT_FAILED [0x00020008]", 143, RDPSecurityMode::tls,
         Status::unavailable, "Conexiunea TLS cu serverul RDP a eșuat; certificatul sau protocolul TLS a fost refuzat.",
         "xfreerdp exit code 143 · ERRCONNECT_TLS_CONNECT_FAILED"},
        {"an expired password", "ERRCONNECT_PASSWORD_EXPIRED", 149, RDPSecurityMode::nla, Status::authenticationFailed,
         rejectedText, "xfreerdp exit code 149 · ERRCONNECT_PASSWORD_EXPIRED"},
    };
    for (const auto& row : rows) {
        const auto [status, message] = XFreeRDPTransport::classifyExit(row.output, row.exitStatus, row.mode);
        EXPECT_EQ(status, row.status) << row.name;
        EXPECT_EQ(message, row.message) << row.name;
        // The diagnostics take no mode, so a hang-up reads the same here under NLA and TLS
        // although the messages differ.
        EXPECT_EQ(XFreeRDPTransport::exitDiagnostics(row.output, row.exitStatus), row.diagnostics) << row.name;
    }
}

TEST(XFreeRDPCommandLine, ArgumentsFollowTheRequestAndPinTheCertificate) {
    struct Row {
        const char* name;
        RDPConfiguration configuration;
        std::vector<std::string> expected;
    };
    const std::string v = "/v:win.example:3390";
    // With deny the client refuses a certificate it cannot validate instead of asking, and the
    // fingerprint names the one to accept. There is no terminal through which a user could answer
    // such a question, as standard input carries the password.
    const std::string cert = "/cert:deny,fingerprint:sha256:" + fingerprint;
    RDPConfiguration autoActual;
    // Whitespace alone counts as no domain: /d: has to be left out altogether, not passed empty.
    autoActual.domain = " \t\n";
    autoActual.resolution = RDPResolutionPreset::automatic;
    autoActual.scaleMode = RDPScaleMode::actualSize;
    autoActual.quality = RDPQualityPreset::lowBandwidth;
    autoActual.securityMode = RDPSecurityMode::tls;
    autoActual.clipboardEnabled = false;
    autoActual.audioRedirectEnabled = true;
    // The clipboard and audio fields keep their defaults, which show up as +clipboard and
    // /audio-mode:2 in the expected list. The fallback security mode becomes /sec:rdp.
    RDPConfiguration qhdFill;
    qhdFill.domain = "  CORP \n";
    qhdFill.resolution = RDPResolutionPreset::qhd;
    qhdFill.scaleMode = RDPScaleMode::fillScreen;
    qhdFill.quality = RDPQualityPreset::highQuality;
    qhdFill.securityMode = RDPSecurityMode::fallback;
    RDPConfiguration hd720;
    hd720.resolution = RDPResolutionPreset::hd720;
    // The lists are compared whole, so the order and the number of arguments count as well as
    // their text. In the second row automatic resolution puts /dynamic-resolution where the others
    // have /size, and actual size drops /smart-sizing without a substitute.
    const std::vector<Row> rows{
        {"defaults", RDPConfiguration{},
         {v, "/u:ana", "/from-stdin", cert, "/sec:nla", "/size:1920x1080", "/smart-sizing", "/network:broadband", "+clipboard", "/audio-mode:2"}},
        {"blank domain, auto size, actual size", autoActual,
         {v, "/u:ana", "/from-stdin", cert, "/sec:tls", "/dynamic-resolution", "/network:modem", "-clipboard", "/audio-mode:0"}},
        {"trimmed domain, qhd, fill screen", qhdFill,
         {v, "/u:ana", "/from-stdin", cert, "/d:CORP", "/sec:rdp", "/size:2560x1440", "/smart-sizing", "/network:lan", "+clipboard",
          "/audio-mode:2"}},
        {"hd720", hd720,
         {v, "/u:ana", "/from-stdin", cert, "/sec:nla", "/size:1280x720", "/smart-sizing", "/network:broadband", "+clipboard", "/audio-mode:2"}},
    };
    for (const auto& row : rows) {
        RDPTransportConnectionRequest request{UUID::random(), "Win", "win.example", 3390, "ana", "Parola secretă", row.configuration};
        const auto arguments = XFreeRDPTransport::makeArguments(request, fingerprint);
        EXPECT_EQ(arguments, row.expected) << row.name;
        // The password above contains these six letters, so finding them in an argument would mean
        // that it leaked onto the command line, where other processes can read it.
        for (const auto& argument : arguments) EXPECT_EQ(argument.find("secret"), std::string::npos) << row.name;
    }
}

TEST(XFreeRDPCommandLine, PasswordGoesTrimmedWithOneLineFeedThenInputCloses) {
    boost::asio::io_context io;
    boost::asio::readable_pipe reader(io);
    boost::asio::writable_pipe writer(io);
    boost::asio::connect_pipe(reader, writer);
    // The write finishes before anyone reads. That works on one thread because the 7 bytes, six
    // characters and a line feed, fit in the pipe's buffer; a much longer password would block
    // here.
    XFreeRDPTransport::writePasswordToStdin("in ner", writer);
    EXPECT_FALSE(writer.is_open());
    std::string received;
    boost::system::error_code ec;
    // A read into a growing buffer without a size limit of its own goes on until an error, here
    // the end of file. It arrives only because the writer was closed; with the input left open
    // this line would wait for ever.
    boost::asio::read(reader, boost::asio::dynamic_buffer(received), ec);
    EXPECT_EQ(ec, boost::asio::error::eof);
    EXPECT_EQ(received, "in ner\n");
}

TEST(XFreeRDPCommandLine, AWriteToAClosedInputFails) {
    boost::asio::io_context io;
    boost::asio::readable_pipe reader(io);
    boost::asio::writable_pipe writer(io);
    boost::asio::connect_pipe(reader, writer);
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the whole process.
    // With the signal ignored, the write fails with an error that can be thrown. The setting holds
    // for the process, not just for this test.
    reader.close();
    ::signal(SIGPIPE, SIG_IGN);
    EXPECT_THROW(XFreeRDPTransport::writePasswordToStdin("secret", writer), boost::system::system_error);
}

TEST(XFreeRDPClientLocator, FixedFoldersFirstThenOnlyAbsolutePathEntries) {
    test::TemporaryDirectory root("locator");
    const auto makeClient = [&](const std::string& folder, bool executable) {
        const auto directory = root.path() / folder;
        std::filesystem::create_directories(directory);
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before its mode is set. The mode alone decides whether it counts as a client:
        // 0755 does, 0644 does not.
        std::ofstream(directory / "xfreerdp") << "#!/bin/sh\n";
        ::chmod((directory / "xfreerdp").c_str(), executable ? 0755 : 0644);
        return directory;
    };
    const auto fixed = makeClient("fixed", true);
    const auto inPath = makeClient("inpath", true);
    const auto notExecutable = makeClient("plain", false);
    const auto emptyFixed = root.path() / "nothing";
    // An executable really exists in this folder, so the check on relative entries below cannot
    // pass merely for want of one.
    makeClient("relative", true);

    // Both places hold a usable client, so this shows that the fixed folder wins over the path.
    EXPECT_EQ(XFreeRDPTransport::locateClient({fixed}, inPath.string()), fixed / "xfreerdp");
    // The double colon and the last colon make empty entries, which a shell would take for the
    // working folder; here they are passed over. The file without execute permission does not end
    // the search either, so the entry after it is reached.
    EXPECT_EQ(XFreeRDPTransport::locateClient({emptyFixed}, "::" + notExecutable.string() + ":" + inPath.string() + ":"),
              inPath / "xfreerdp");
    // A path variable that is not set at all gives no result, the same as a search that finds
    // nothing.
    EXPECT_EQ(XFreeRDPTransport::locateClient({emptyFixed}, std::nullopt), std::nullopt);

    // A relative entry names the working folder's programs: never searched.
    const auto previous = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it is put back before the result is
    // checked. From the root, "relative" and "./relative" would both lead to the executable made
    // above if such entries were searched.
    std::filesystem::current_path(root.path());
    const auto relative = XFreeRDPTransport::locateClient({emptyFixed}, ".:relative:./relative");
    std::filesystem::current_path(previous);
    EXPECT_EQ(relative, std::nullopt);
}

}  // namespace
}  // namespace kestrix
