#pragma once

#include <map>
#include <string>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "ui/shell/CommandPaletteItems.hpp"

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace kestrix {

class AppState;

namespace command_palette_detail {
class Row;
}

// The keyboard-driven chooser laid over the window: a search field, the matching quick connections and
// actions, and key hints. It fills its parent; a click beside the panel closes it.
class CommandPaletteView : public QWidget {
    Q_OBJECT

public:
    explicit CommandPaletteView(AppState& state, QWidget* parent = nullptr);
    ~CommandPaletteView() override;

    const CommandPaletteModel& model() const { return model_; }
    QLineEdit* searchEdit() const { return search_; }
    QScrollArea* list() const { return list_; }
    QWidget* panel() const { return panel_; }
    // The row shown for an entry's id; null when the entry is not visible.
    QWidget* row(const std::string& id) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();
    void showSelection(bool scroll);
    // True when the key was the palette's; `this` may be gone afterwards when the key ran an entry.
    bool handleKey(int qtKey);
    void activateRow(const std::string& id);

    AppState& state_;
    CommandPaletteModel model_;
    QWidget* panel_ = nullptr;
    QLineEdit* search_ = nullptr;
    QScrollArea* list_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* hostsTitle_ = nullptr;
    QLabel* actionsTitle_ = nullptr;
    QWidget* noResultsBox_ = nullptr;
    QLabel* noResults_ = nullptr;
    std::map<std::string, command_palette_detail::Row*> rows_;
    bool refreshPending_ = false;
    bool backdropPressed_ = false;
    boost::signals2::scoped_connection stateChanged_;
};

}  // namespace kestrix
