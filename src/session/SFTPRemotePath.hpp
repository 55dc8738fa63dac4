#pragma once

#include <string>
#include <string_view>

namespace kestrix {

// The child `name` of the remote folder `base`: "/" + name under the root, the name alone under ".",
// otherwise exactly one "/" between.
std::string joinRemotePath(std::string_view base, std::string_view name);
// The remote folder above `path`; "/" for the root, for a folder directly under it and for a single
// relative component.
std::string parentRemotePath(std::string_view path);
// `relative` (split at "/", empty parts dropped) placed part by part below `root`.
std::string remotePathForRelativePath(std::string_view root, std::string_view relative);

// A name that can stand as one component of a path, locally or in the folder shown: not empty, not "."
// or "..", without "/" or NUL.
bool isSingleFileNameComponent(std::string_view name);

}  // namespace kestrix
