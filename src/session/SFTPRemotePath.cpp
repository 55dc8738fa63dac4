/*
 * Joins, splits and checks slash-separated remote paths as plain text, without asking a server or
 * resolving "..".
 */
#include "session/SFTPRemotePath.hpp"

namespace kestrix {

std::string joinRemotePath(std::string_view base, std::string_view name) {
    if (base == "/") return "/" + std::string(name);
    if (base == ".") return std::string(name);
    // One slash is added unless the base ends with one: "/srv" and "/srv/" both give "/srv/a". An
    // empty base gives "/a".
    std::string path(base);
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

std::string parentRemotePath(std::string_view path) {
    if (path == "/") return "/";
    // Trailing slashes are dropped first, otherwise "/srv/www/" would yield "/srv/www" and not
    // "/srv". The limit of 1 keeps a leading slash.
    auto end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    const auto trimmed = path.substr(0, end);
    const auto slash = trimmed.rfind('/');
    if (slash == std::string_view::npos) return "/";
    if (slash == 0) return "/";
    return std::string(trimmed.substr(0, slash));
}

std::string remotePathForRelativePath(std::string_view root, std::string_view relative) {
    std::string path(root);
    std::size_t start = 0;
    // When no slash is left, start becomes size + 1, which ends the loop. "a//b" under "/srv"
    // gives "/srv/a/b".
    while (start <= relative.size()) {
        auto slash = relative.find('/', start);
        if (slash == std::string_view::npos) slash = relative.size();
        const auto part = relative.substr(start, slash - start);
        if (!part.empty()) path = joinRemotePath(path, part);
        start = slash + 1;
    }
    return path;
}

bool isSingleFileNameComponent(std::string_view name) {
    // "." and ".." contain no slash, yet as a component they would refer to the folder itself or
    // its parent.
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace kestrix
