#pragma once

#include <string_view>
#include <vector>

#include "model/Macro.hpp"
#include "model/Snippet.hpp"

namespace kestrix {

// The built-in libraries a new user starts with, made afresh on every call: new identifiers, and one
// creation time shared by every entry of a call.
std::vector<Snippet> defaultSnippetCatalogue();
std::vector<Macro> defaultMacroCatalogue();
// True for the description a built-in macro starts with: a text of the tables, shown in the interface language.
bool isBuiltInMacroDescription(std::string_view description);

}  // namespace kestrix
