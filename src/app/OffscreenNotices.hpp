#pragma once

namespace kestrix::app {

// On the offscreen platform, drops Qt's notice that the platform cannot pass window size limits on (it
// has no windows to pass them to); every other message goes to the handler that was installed before.
// Call after the QApplication exists; does nothing on any other platform.
void muteOffscreenPlatformNotices();

}  // namespace kestrix::app
