/*
 * Checks which environments make automation_requested say yes. Both conditions are needed:
 * TESSARIND_AUTOMATION is exactly "1", and WEBKIT_INSPECTOR_SERVER holds an address.
 */
#include <gtest/gtest.h>

#include "fakes.h"
#include "lib/automation.h"

using namespace tessarind;
using tessarind::testing::env_of;

namespace {

constexpr const char* kInspector = "127.0.0.1:41234";

TEST(Automation, OnOnlyWhenTheVariableIsOneAndADriverGaveItsInspectorAddress) {
    EXPECT_TRUE(automation_requested(env_of({{"TESSARIND_AUTOMATION", "1"}, {"WEBKIT_INSPECTOR_SERVER", kInspector}})));
}

TEST(Automation, OffInANormalStart) {
    EXPECT_FALSE(automation_requested(env_of({})));
    EXPECT_FALSE(automation_requested(env_of({{"HOME", "/home/u"}, {"DISPLAY", ":0"}})));
}

TEST(Automation, OffForAnyOtherValueOfTheVariable) {
    // Near misses of "1": trimming would let " 1" through, number parsing "01", and a prefix match
    // "11". The inspector address is present throughout, so the value alone decides.
    for (const char* value : {"", "0", "true", "yes", "on", " 1", "1 ", "01", "11", "TRUE"}) {
        SCOPED_TRACE(std::string("value \"") + value + "\"");
        EXPECT_FALSE(automation_requested(
            env_of({{"TESSARIND_AUTOMATION", value}, {"WEBKIT_INSPECTOR_SERVER", kInspector}})));
    }
}

TEST(Automation, OffWithoutADriversInspectorAddress) {
    EXPECT_FALSE(automation_requested(env_of({{"TESSARIND_AUTOMATION", "1"}})));
    // An address that is set but empty counts the same as a missing one.
    EXPECT_FALSE(automation_requested(env_of({{"TESSARIND_AUTOMATION", "1"}, {"WEBKIT_INSPECTOR_SERVER", ""}})));
}

TEST(Automation, TheInspectorAddressAloneDoesNotTurnItOn) {
    EXPECT_FALSE(automation_requested(env_of({{"WEBKIT_INSPECTOR_SERVER", kInspector}})));
}

}  // namespace
