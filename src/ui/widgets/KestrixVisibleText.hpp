#pragma once

#include <string_view>

#include <QFont>
#include <QString>

namespace kestrix {

// Data as it is to be shown: C0 controls and DEL become their control pictures (U+2400…U+2421), C1 controls
// the replacement character, so no line break or escape in a name reaches the screen as one.
QString visibleText(const QString& data);
// The same for UTF-8 data.
QString visibleUTF8Text(std::string_view data);

// The widest a menu entry or a tab title taken from data (a host's name, say) is drawn; longer ones are cut
// at the end with "…", so no menu grows wider than the screen and no tab pushes the others away.
inline constexpr int maximumDataTextWidth = 360;
// Visible data cut to `width` in `font`.
QString elidedDataText(const QString& data, const QFont& font, int width = maximumDataTextWidth);
// Data as a menu entry shows it: visible, cut to `maximumDataTextWidth` in the menu's font, "&" kept literal.
QString menuDataText(std::string_view data, const QFont& font);

}  // namespace kestrix
