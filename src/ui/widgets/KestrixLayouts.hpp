#pragma once

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kestrix {

// Box layouts with no margins and the given spacing.
inline QHBoxLayout* row(int spacing, QWidget* parent = nullptr) {
    auto* layout = new QHBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

inline QVBoxLayout* column(int spacing, QWidget* parent = nullptr) {
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace kestrix
