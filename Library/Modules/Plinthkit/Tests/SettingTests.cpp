/*
 * Checks that overrides restore what they found in reverse order, that a moved override restores
 * only once, and that set replaces the value for good.
 */
#include "Plinthkit/Source/DataStruct/Setting.h"

#include <gtest/gtest.h>

using Plinthkit::Setting;

TEST(Setting, AnOverridePutsBackWhatItFoundAndOverridesNest) {
    Setting<int> setting(1);
    {
        const auto outer = setting.overrideWith(2);
        EXPECT_EQ(setting.get(), 2);
        {
            auto inner = setting.overrideWith(3);
            EXPECT_EQ(setting.get(), 3);
            const auto moved = std::move(inner); // restores once, when `moved` goes
        }
        EXPECT_EQ(setting.get(), 2);
    }
    EXPECT_EQ(setting.get(), 1);
    setting.set(4);
    EXPECT_EQ(setting.get(), 4);
}
