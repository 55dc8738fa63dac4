#pragma once

#include <string>
#include <string_view>

#include <QCoreApplication>
#include <QString>

namespace kestrix {

inline constexpr const char* uiTextContext = "kestrix";

// The text for a localisation key in the interface language, for widgets that keep no state: the window
// installs a translator over the state's tables, and without one the key itself is shown.
inline QString uiText(std::string_view key) {
    return QCoreApplication::translate(uiTextContext, std::string(key).c_str());
}

// A text composed of " · "-separated parts (a status and a host name, say): each part that is a key of
// the tables is shown in the interface language, the others (names, numbers) as they are.
inline QString uiTextPieces(std::string_view text) {
    QString out;
    std::size_t start = 0;
    constexpr std::string_view separator = " · ";
    while (true) {
        const auto end = text.find(separator, start);
        out += uiText(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        out += QString::fromUtf8(separator.data(), static_cast<qsizetype>(separator.size()));
        start = end + separator.size();
    }
    return out;
}

}  // namespace kestrix
