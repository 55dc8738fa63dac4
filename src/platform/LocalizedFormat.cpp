/*
 * Expands a printf-like format in one pass from left to right, copying plain text and replacing
 * %@, %d, %i, %ld and %lld, each with an optional position such as %2$@. The argument's own type
 * decides how it is written, not the letter.
 */
#include "platform/LocalizedFormat.hpp"

#include <optional>

namespace kestrix {

namespace {

// Appends one argument; a number asked for as text and text asked for as a number are written as they are.
void appendArgument(std::string& out, const LocalizedArgument& argument) {
    if (const auto* text = std::get_if<std::string>(&argument)) {
        out += *text;
    } else {
        out += std::to_string(std::get<std::int64_t>(argument));
    }
}

}  // namespace

std::string formatLocalized(std::string_view format, const std::vector<LocalizedArgument>& arguments) {
    std::string out;
    out.reserve(format.size());
    std::size_t nextArgument = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            out += format[i++];
            continue;
        }
        std::size_t j = i + 1;
        if (j < format.size() && format[j] == '%') {
            out += '%';
            i = j + 1;
            continue;
        }
        // Optional "n$" position.
        std::optional<std::size_t> position;
        std::size_t digitsEnd = j;
        while (digitsEnd < format.size() && format[digitsEnd] >= '0' && format[digitsEnd] <= '9' && digitsEnd - j < 3) ++digitsEnd;
        if (digitsEnd > j && digitsEnd < format.size() && format[digitsEnd] == '$') {
            const auto number = std::stoul(std::string(format.substr(j, digitsEnd - j)));
            // Position 0 is not valid, so "%0$@" takes the next argument in sequence.
            if (number > 0) position = number - 1;
            j = digitsEnd + 1;
        }
        std::size_t length = 0;
        if (format.substr(j, 1) == "@" || format.substr(j, 1) == "d" || format.substr(j, 1) == "i") {
            length = 1;
        } else if (format.substr(j, 2) == "ld") {
            length = 2;
        } else if (format.substr(j, 3) == "lld") {
            length = 3;
        }
        // Only the percent sign is consumed here; what follows is read again as plain text, so
        // "%5x" comes out unchanged.
        if (length == 0) {
            out += '%';
            ++i;
            continue;
        }
        // A positioned argument does not advance the sequence: "%2$@ %@" with a and b gives "b a".
        const std::size_t index = position ? *position : nextArgument++;
        // A specifier without a matching argument is dropped from the output.
        if (index < arguments.size()) appendArgument(out, arguments[index]);
        i = j + length;
    }
    return out;
}

}  // namespace kestrix
