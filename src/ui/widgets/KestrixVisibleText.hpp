#pragma once

#include <string_view>

#include <QString>

namespace kestrix {

// Data as it is to be shown: C0 controls and DEL become their control pictures (U+2400…U+2421), C1 controls
// the replacement character, so no line break or escape in a name reaches the screen as one.
QString visibleText(const QString& data);
// The same for UTF-8 data.
QString visibleUTF8Text(std::string_view data);

}  // namespace kestrix
