#pragma once

#include <filesystem>
#include <string>

namespace kestrix::test {

// The private folder this test process runs in; HOME and the XDG folders point inside it.
const std::filesystem::path& processHome();

// A fresh folder below processHome(), removed when the object goes away.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string& prefix = "tmp");
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace kestrix::test
