#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QStringList>

class QMenu;

namespace kestrix {

// The look shared by the form text fields: 12-point face (mono or interface), 11/7 padding, raised surface,
// 1-point border, radius 7. Also put directly on secure fields and fields of other forms.
struct KestrixTextFieldStyle {
    static constexpr int horizontalPadding = 11;
    static constexpr int verticalPadding = 7;
    static constexpr int cornerRadius = 7;
    static constexpr double fontSize = 12;

    static QFont font(bool mono);
    // One line of the font plus the padding above and below.
    static int height(bool mono);
    static void apply(QLineEdit& field, bool mono);
};

// A single-line field whose placeholder is shown verbatim; every edit reaches `textEdited` at once.
class KestrixTextField : public QLineEdit {
    Q_OBJECT

public:
    KestrixTextField(const QString& placeholder, const QString& text, bool mono, QWidget* parent = nullptr);

    bool isMono() const { return mono_; }

private:
    bool mono_;
};

// A secure field (password, passphrase) with the text-field look and the interface face.
class KestrixSecureField : public QLineEdit {
    Q_OBJECT

public:
    KestrixSecureField(const QString& placeholder, QWidget* parent = nullptr);
};

// A pop-up menu that picks one text out of a fixed list; the closed control shows the value with "▼".
class KestrixMenuField : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int fieldHeight = 34;
    static constexpr int horizontalPadding = 11;
    static constexpr int cornerRadius = 7;

    KestrixMenuField(const QStringList& options, const QString& value, QWidget* parent = nullptr);

    const QString& value() const { return value_; }
    void setValue(const QString& value);
    const QStringList& options() const { return options_; }
    // The entries, one action per option in order; triggering one chooses it.
    QMenu* menu() const { return menu_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Each choice, also of the current value.
    void valueChosen(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // An option as shown: in the interface language, its control characters made visible.
    static QString shownText(const QString& option);

    QStringList options_;
    QString value_;
    QMenu* menu_ = nullptr;
};

}  // namespace kestrix
