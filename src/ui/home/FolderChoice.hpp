#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QPushButton>

#include "platform/UUID.hpp"

class QLabel;

namespace kestrix {

class AppState;

// One entry of the folder menu: "Fără folder" (no id) or a folder, with the key it selects.
struct FolderMenuItem {
    std::optional<UUID> folderID;
    std::string title;
    std::string key;
    friend bool operator==(const FolderMenuItem&, const FolderMenuItem&) = default;
};

// "Fără folder" first, then the folders in list order; the title of the first is localised.
std::vector<FolderMenuItem> folderMenuItems(const AppState& state);
// The chosen folder's name, else "Fără folder" in the interface language.
std::string selectedFolderTitle(const AppState& state, std::string_view key);

// The folder menu of the connection forms: icon, title and "▼"; a choice calls `choose` with its key.
class FolderChoice : public QPushButton {
    Q_OBJECT

public:
    FolderChoice(AppState& state, std::function<void(const std::string& key)> choose, QWidget* parent = nullptr);

    // Shows the key; reads the folders anew.
    void setKey(const std::string& key);
    QString title() const;
    bool showsFilledIcon() const { return filled_; }

private:
    void rebuildMenu();

    AppState& state_;
    std::function<void(const std::string&)> choose_;
    QLabel* icon_;
    QLabel* title_;
    bool filled_ = false;
};

}  // namespace kestrix
