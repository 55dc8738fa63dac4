#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ui/widgets/KestrixDestructiveQuestion.hpp"

namespace kestrix {
namespace {

bool runUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A question laid out as the screens ask theirs: the destroying answer first, then the one that keeps.
struct Question {
    explicit Question(QWidget& parent, bool keep) : box(new QMessageBox(QMessageBox::Warning, "Ștergi `x`?", "Ștergi `x`?",
                                                                          QMessageBox::NoButton, &parent)) {
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        destroy = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
        cancel = box->addButton(QStringLiteral("Anulează"), QMessageBox::RejectRole);
        if (keep) keepByDefault(*box, cancel);
        QObject::connect(box, &QMessageBox::buttonClicked, [this](QAbstractButton* button) { clicked = button->text(); });
    }
    QMessageBox* box;
    QAbstractButton* destroy;
    QAbstractButton* cancel;
    QString clicked;
};

// Sends the key to whichever widget of the shown box has the keyboard, as the keyboard does.
void pressOnShownBox(QMessageBox* box, Qt::Key key) {
    ASSERT_TRUE(runUntil([&] { return box->isVisible() && QApplication::activeModalWidget() == box; }));
    QCoreApplication::processEvents();
    QTest::keyClick(box->focusWidget() != nullptr ? box->focusWidget() : static_cast<QWidget*>(box), key);
}

// Enter and Escape keep the object, whether the question is opened or run in its own loop; the same box
// without the helper answers Enter with its destroying button, which is the fault it guards against.
TEST(DestructiveQuestion, EnterAndEscapeKeepTheObject) {
    QWidget window;
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct Case {
        const char* name;
        bool keep;
        bool execLoop;
        Qt::Key key;
        QString answer;
    };
    const std::vector<Case> cases{
        {"opened, Enter", true, false, Qt::Key_Return, "Anulează"},
        {"opened, keypad Enter", true, false, Qt::Key_Enter, "Anulează"},
        {"opened, Escape", true, false, Qt::Key_Escape, "Anulează"},
        {"own loop, Enter", true, true, Qt::Key_Return, "Anulează"},
        {"without the helper, Enter", false, false, Qt::Key_Return, "Delete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Question question(window, c.keep);
        QPointer<QMessageBox> box = question.box;
        if (c.execLoop) {
            QTimer::singleShot(0, [&] { pressOnShownBox(box, c.key); });
            box->exec();
        } else {
            box->open();
            pressOnShownBox(box, c.key);
        }
        ASSERT_TRUE(runUntil([&] { return box.isNull(); }));
        EXPECT_EQ(question.clicked, c.answer);
    }
}

}  // namespace
}  // namespace kestrix
