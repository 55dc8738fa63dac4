#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace kestrix {

// A rounded search box: an optional glyph, then a frameless text field with a clear button.
class KestrixSearchField : public QWidget {
    Q_OBJECT

public:
    struct Look {
        QString placeholder;
        QString icon;
        QFont font;
        QColor foreground;
        double height = 30;
        double cornerRadius = 8;
        double horizontalPadding = 10;
        double verticalPadding = 6;
    };

    explicit KestrixSearchField(Look look, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLineEdit* lineEdit() const { return edit_; }
    // Null when the look has no glyph.
    QLabel* iconLabel() const { return icon_; }

signals:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
    QLabel* icon_ = nullptr;
    QLineEdit* edit_ = nullptr;
};

}  // namespace kestrix
