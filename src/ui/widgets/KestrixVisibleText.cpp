/*
 * Makes data displayable in steps that build on each other: decode UTF-8, replace control
 * characters one for one, then cut to a pixel width.
 */
#include "ui/widgets/KestrixVisibleText.hpp"

#include <QFontMetrics>

namespace kestrix {

QString visibleText(const QString& data) {
    QString shown = data;
    for (QChar& c : shown) {
        const char16_t code = c.unicode();
        if (code < 0x20) {
            // A line feed, 0x0A, becomes U+240A.
            c = QChar(static_cast<char16_t>(0x2400 + code));
        } else if (code == 0x7F) {
            c = QChar(static_cast<char16_t>(0x2421));
        } else if (code >= 0x80 && code < 0xA0) {
            c = QChar(static_cast<char16_t>(0xFFFD));
        }
    }
    return shown;
}

QString visibleUTF8Text(std::string_view data) {
    return visibleText(QString::fromUtf8(data.data(), static_cast<qsizetype>(data.size())));
}

QString elidedDataText(const QString& data, const QFont& font, int width) {
    return QFontMetrics(font).elidedText(visibleText(data), Qt::ElideRight, width);
}

// Ampersands are doubled after the cut, so the width is measured on the text as drawn and no pair
// is split.
QString menuDataText(std::string_view data, const QFont& font) {
    return elidedDataText(visibleUTF8Text(data), font).replace('&', QStringLiteral("&&"));
}

}  // namespace kestrix
