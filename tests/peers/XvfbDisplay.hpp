#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "peers/PeerProcess.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::test {

// A private Xvfb server on a display number no one else holds, reached through its UNIX socket only.
class XvfbDisplay {
public:
    // `size` is the screen's "WxHxD".
    explicit XvfbDisplay(const std::string& size = "1280x800x24");
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    static bool available();

    // ":N".
    const std::string& name() const { return name_; }

private:
    std::unique_ptr<TemporaryDirectory> directory_;
    std::string name_;
    std::unique_ptr<PeerProcess> server_;
};

}  // namespace kestrix::test
