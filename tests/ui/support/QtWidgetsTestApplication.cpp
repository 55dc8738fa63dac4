#include <memory>

#include <QApplication>
#include <gtest/gtest.h>

#include "ui/widgets/KestrixTheme.hpp"

namespace {

// One QApplication in the program's theme for the whole test process, made before the first test and gone
// after the last.
class QtWidgetsEnvironment final : public testing::Environment {
public:
    void SetUp() override {
        application_ = std::make_unique<QApplication>(argc_, argv_);
        kestrix::KestrixTheme::apply(*application_);
    }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "kestrix_ui_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

}  // namespace
