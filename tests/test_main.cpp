#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/runtime.h"

int main(int argc, char** argv)
{
    // Unit tests never need a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    tavimo::PlatformSession session;
    return RUN_ALL_TESTS();
}
