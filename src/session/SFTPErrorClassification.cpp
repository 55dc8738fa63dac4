/*
 * Turns a caught exception into the text for the user, the text for the log, and a verdict on
 * whether the SFTP session is stale. Each of the three public functions starts with factsOf, which
 * rethrows the exception to learn its type and copies what is needed into a Facts value. From
 * there on the work is string matching, apart from one flag for the SFTP "not connected" case. No
 * state is shared between calls.
 */
#include "session/SFTPErrorClassification.hpp"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <optional>
#include <typeinfo>

#include "platform/Text.hpp"
#include "sftp/SFTPError.hpp"
#include "ssh/core/SSHError.hpp"

namespace kestrix {

namespace {

// The text contains "desincronizat", which is also in the first word list of
// isStaleSFTPSessionError, so a failure reworded to this is found there through its message.
constexpr std::string_view kDesynchronised = "Conexiunea SFTP s-a desincronizat. Reîncearcă operația.";

struct Facts {
    std::string description;            // D
    std::string typeName;               // T
    // Set just for SFTPError and SSHError; for other exceptions it stays empty and messageOf falls
    // back to the description.
    std::optional<std::string> own;     // E
    bool notConnected = false;
};

// __cxa_demangle returns a malloc'd buffer, so the pointer is released with std::free and not
// delete. If demangling fails, the raw type name is returned.
std::string demangled(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// A null pointer gives empty facts, which lead to an empty message and "not stale". The handlers
// are tried from top to bottom, so the two specific types must stay ahead of std::exception.
Facts factsOf(const std::exception_ptr& error) {
    Facts facts;
    if (!error) return facts;
    try {
        std::rethrow_exception(error);
    } catch (const SFTPError& failure) {
        facts.description = failure.description();
        facts.typeName = "SFTPError";
        facts.own = failure.description();
        facts.notConnected = failure.errorCase() == SFTPError::Case::notConnected;
    } catch (const SSHError& failure) {
        facts.description = failure.description();
        facts.typeName = "SSHError";
        facts.own = failure.description();
    } catch (const std::exception& failure) {
        facts.description = failure.what();
        // typeid on a reference to a polymorphic object gives its dynamic type, so the name is
        // that of the class thrown and not std::exception.
        facts.typeName = demangled(typeid(failure));
    } catch (...) {
        facts.description = "Eroare necunoscută";
        facts.typeName = "unknown";
    }
    return facts;
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
    return text::lowercased(haystack).find(text::lowercased(needle)) != std::string::npos;
}

std::string messageOf(const Facts& facts) {
    // This test runs before the exception's own text is considered, so a match in either the
    // description or the type name wins over it.
    if (containsIgnoringCase(facts.description, "CryptoKit") || containsIgnoringCase(facts.typeName, "CryptoKit")) {
        return std::string(kDesynchronised);
    }
    if (facts.own && !facts.own->empty()) return *facts.own;
    return facts.description;
}

}  // namespace

std::string sftpErrorMessage(const std::exception_ptr& error) { return messageOf(factsOf(error)); }

std::string sftpErrorDescription(const std::exception_ptr& error) { return factsOf(error).description; }

bool isStaleSFTPSessionError(const std::exception_ptr& error) {
    const auto facts = factsOf(error);
    if (facts.notConnected) return true;
    const auto message = text::lowercased(messageOf(facts));
    const auto description = text::lowercased(facts.description);
    const auto type = text::lowercased(facts.typeName);
    const auto has = [](const std::string& text, std::string_view needle) { return text.find(needle) != std::string::npos; };
    // The words are searched in lower-cased text, so a new entry must be in lower case or it will
    // not match.
    for (const std::string_view needle : {"nu este conectată", "desincronizat", "not connected", "socket-ul a fost închis",
                                          "conexiunea ssh s-a întrerupt"}) {
        if (has(message, needle)) return true;
    }
    // These are looked up in the description because messageOf may have replaced the original
    // words with the fixed text.
    for (const std::string_view needle : {"cryptokit", "authentication tag", "decryption failed"}) {
        if (has(description, needle)) return true;
    }
    // The type name catches an exception whose text says nothing about its origin.
    return has(message, "cryptokit") || has(type, "cryptokit");
}

}  // namespace kestrix
