#pragma once

#include <string_view>

#include <QColor>
#include <QString>

namespace kestrix {

// UTF-8 text as a QString.
inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The text for a localisation key, from anything that keeps the tables (the application state).
template <typename Texts>
QString localized(const Texts& texts, std::string_view key) {
    return qs(texts.localizedText(key));
}

// A colour as a style sheet writes it, alpha included.
inline QString colour(const QColor& value) { return value.name(QColor::HexArgb); }

}  // namespace kestrix
