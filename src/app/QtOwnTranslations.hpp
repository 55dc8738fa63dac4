#pragma once

#include <memory>
#include <optional>

#include <QTranslator>

#include "model/AppLanguage.hpp"

namespace kestrix::app {

// Qt's own texts (the file dialogs, the standard buttons) in the interface language: qtbase_<code>.qm from
// Qt's translations folder, installed in place of the one before. A language Qt has no file for keeps
// Qt's built-in English.
class QtOwnTranslations {
public:
    QtOwnTranslations() = default;
    ~QtOwnTranslations();
    QtOwnTranslations(const QtOwnTranslations&) = delete;
    QtOwnTranslations& operator=(const QtOwnTranslations&) = delete;

    // Nothing when the language is the one applied already; true when Qt's file for it is installed.
    bool apply(AppLanguage language);
    bool isInstalled() const { return translator_ != nullptr; }

private:
    std::unique_ptr<QTranslator> translator_;
    std::optional<AppLanguage> applied_;
};

}  // namespace kestrix::app
