#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "model/Host.hpp"
#include "platform/Clipboard.hpp"
#include "ssh/core/SSHHost.hpp"

namespace kestrix::test {

// Saves the widget's picture as <build>/screenshots/<name>.png.
inline void saveScreenshot(QWidget& widget, const std::string& name) {
    const auto folder = std::filesystem::path(KESTRIX_BUILD_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    const auto path = folder / (name + ".png");
    EXPECT_TRUE(widget.grab().save(QString::fromStdString(path.string()))) << path;
}

// The glyphs a font draws for the text, as shaped for display.
inline QList<quint32> shapedGlyphs(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QList<quint32> glyphs;
    for (const auto& run : layout.glyphRuns()) glyphs += run.glyphIndexes();
    return glyphs;
}

// A clipboard the test reads and fills.
class TestClipboard final : public Clipboard {
public:
    std::optional<std::string> contents;
    int writes = 0;
    std::optional<std::string> text() const override { return contents; }
    void setText(const std::string& text) override {
        contents = text;
        ++writes;
    }
    // The primary selection, as an X11 or Wayland desktop keeps it.
    std::optional<std::string> selection;
    std::optional<std::string> selectionText() const override { return selection; }
    void setSelectionText(const std::string& text) override { selection = text; }
};

// Clicks the named button of the next modal message box once it shows; records its texts, icon and modality.
// Without that button the box is rejected, and with `requireButton` the test fails as well.
struct MessageBoxAnswer {
    QString text;
    QString informativeText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::WindowModality modality = Qt::NonModal;
    bool shown = false;
    bool requireButton = false;
    // The button Enter presses: the box's default button.
    QString defaultButtonText;

    void answerNext(const QString& buttonText) {
        QTimer::singleShot(0, [this, buttonText] { poll(buttonText); });
    }

private:
    void poll(const QString& buttonText) {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            QTimer::singleShot(5, [this, buttonText] { poll(buttonText); });
            return;
        }
        shown = true;
        text = box->text();
        informativeText = box->informativeText();
        icon = box->icon();
        modality = box->windowModality();
        defaultButtonText = box->defaultButton() != nullptr ? box->defaultButton()->text() : QString();
        for (auto* button : box->buttons()) {
            if (button->text() == buttonText) {
                static_cast<QPushButton*>(button)->click();
                return;
            }
        }
        if (requireButton) ADD_FAILURE() << "no button " << buttonText.toStdString();
        box->reject();
    }
};

// The account under which the credential and host-key stores keep a host's login.
inline SSHHost credentialAccount(const Host& host) {
    SSHHost account;
    account.hostname = host.address;
    account.port = static_cast<int>(host.port);
    account.username = host.user;
    return account;
}

}  // namespace kestrix::test
