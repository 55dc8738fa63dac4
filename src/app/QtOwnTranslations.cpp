/*
 * Keeps at most one qtbase translator installed, the one for the language applied last.
 */
#include "app/QtOwnTranslations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>

namespace kestrix::app {

QtOwnTranslations::~QtOwnTranslations() {
    if (translator_) QCoreApplication::removeTranslator(translator_.get());
}

bool QtOwnTranslations::apply(AppLanguage language) {
    if (applied_ == language) return translator_ != nullptr;
    // Recorded before loading, so a language whose file is missing is not tried again on the next
    // call, which returns false at once.
    applied_ = language;
    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
        translator_.reset();
    }
    const auto code = rawValue(language);
    auto translator = std::make_unique<QTranslator>();
    const QString file = QStringLiteral("qtbase_") + QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size()));
    // The previous translator is already gone here, so after a failed load Qt shows its built-in
    // texts.
    if (!translator->load(file, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return false;
    QCoreApplication::installTranslator(translator.get());
    translator_ = std::move(translator);
    return true;
}

}  // namespace kestrix::app
