#pragma once

#include <functional>
#include <string>
#include <vector>

#include "session/SFTPSessionViewModel.hpp"

class QWidget;

namespace kestrix {

class AppState;

// The question's body: how many remote files an upload would replace, then the first names one per line and
// how many more there are.
std::string sftpReplaceQuestionText(const AppState& state, const std::vector<std::string>& names);

// Asks whether an upload may replace the named remote files: replace, skip those, or cancel (the default,
// also for Enter and Escape). `answer` is called once, also when the box goes without a choice.
void askToReplaceSFTPFiles(QWidget* parent, AppState& state, const std::vector<std::string>& names,
                           std::function<void(SFTPSessionViewModel::ReplaceAnswer)> answer);

}  // namespace kestrix
