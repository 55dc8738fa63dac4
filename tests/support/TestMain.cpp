#include <gtest/gtest.h>

namespace kestrix::test {
void setUpProcessHome();
void tearDownProcessHome();
}  // namespace kestrix::test

int main(int argc, char** argv) {
    kestrix::test::setUpProcessHome();
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    kestrix::test::tearDownProcessHome();
    return result;
}
