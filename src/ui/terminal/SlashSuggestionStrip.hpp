#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QScrollArea>

#include "ui/terminal/SlashSuggestions.hpp"

class QHBoxLayout;

namespace kestrix {

// One suggestion: the badge, then the candidate in mono.
class SlashSuggestionChip : public QAbstractButton {
    Q_OBJECT

public:
    SlashSuggestionChip(const TerminalSuggestion& suggestion, QWidget* parent = nullptr);

    const std::string& value() const { return value_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string value_;
    QString badge_;
    QColor badgeColor_;
};

// The horizontal strip of chips above the composer bar, scrolling without scroll bars.
class SlashSuggestionStrip : public QWidget {
    Q_OBJECT

public:
    explicit SlashSuggestionStrip(std::function<void(const TerminalSuggestion&)> choose, QWidget* parent = nullptr);

    // Rebuilds the chips only when the candidates changed.
    void setSuggestions(std::vector<TerminalSuggestion> suggestions);
    const std::vector<TerminalSuggestion>& suggestions() const { return suggestions_; }
    std::vector<SlashSuggestionChip*> chips() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(const TerminalSuggestion&)> choose_;
    std::vector<TerminalSuggestion> suggestions_;
    QScrollArea* scroll_;
    QWidget* row_;
    QHBoxLayout* rowLayout_;
};

}  // namespace kestrix
