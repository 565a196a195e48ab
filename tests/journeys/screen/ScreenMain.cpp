#include "journeys/screen/ScreenHarness.h"

#include <gtest/gtest.h>

// The harness's own options (--app=, --host=, --bundle=, --shots=) first, GoogleTest's after.
int main(int argc, char** argv)
{
    screen::Programs::parse(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
