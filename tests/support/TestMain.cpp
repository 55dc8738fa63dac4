/*
 * Points the process at a private home before GoogleTest starts and removes it afterwards.
 */
#include <gtest/gtest.h>

#include "support/TestEnvironment.hpp"

int main(int argc, char** argv) {
    kestrix::test::setUpProcessHome();
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    kestrix::test::tearDownProcessHome();
    return result;
}
