/*
 * Checks through a Rig that text written past column 80 carries on in the next row.
 */
#include <gtest/gtest.h>
#include "support/scripted_devices.h"
using namespace korv::testing;
TEST(ConsoleSmoke, WritesText) {
    Rig rig;
    rig.console.moveCursor(2, 79);
    rig.console.writeText("abc");
    EXPECT_EQ(rowText(rig.console.screen(), 2, 79, 80), "ab");
    EXPECT_EQ(rowText(rig.console.screen(), 3, 1, 1), "c");
}
