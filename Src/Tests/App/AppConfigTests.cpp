// The shell's configuration file as the program reads it. What a faulty file does to the program as a
// whole is told by the program's own tests.
#include "App/Config/AppBundle.h"
#include "App/Config/AppConfigUtils.h"
#include "Window/AlertRecorder.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Nolvane::AppBundle;
using Nolvane::AppColorConfigName;
using Nolvane::AppConfig;
using Nolvane::AppConfigUtils;
using Nolvane::AppFunctionConfigName;

// Beside the known keys it carries an unknown function key and a null top-level member, and a
// colour without its sign; the first test expects all of it to read as valid.
const QByteArray shipped = R"({
    "function_config": {"display": false, "customize": true, "help": false, "later": 3},
    "ui_style": {"welcome_page_id": "WelcomeViewController"},
    "header_background_color": "243447",
    "other": null
})";

// Truncating makes each call replace the whole file; a failed open ends only this helper, not the
// calling test.
void write(const QTemporaryDir& folder, const QByteArray& text) {
    QFile file(folder.filePath("configs.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

class AppConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test reads from its own empty temporary folder, and with no override set, the file
        // itself is what gets read.
        AppBundle::setPath(folder.path().toStdString());
        AppConfigUtils::overrideConfig(std::nullopt);
    }
    void TearDown() override {
        AppBundle::setPath(std::nullopt);
        AppConfigUtils::overrideConfig(std::nullopt);
    }
    QTemporaryDir folder;
};

TEST_F(AppConfigTest, TheFileIsReadOnceOnFirstUse) {
    write(folder, shipped);
    ASSERT_TRUE(AppConfigUtils::isValid());
    EXPECT_FALSE(AppConfigUtils::isFunctionEnabled(AppFunctionConfigName::display));
    EXPECT_TRUE(AppConfigUtils::isFunctionEnabled(AppFunctionConfigName::customize));
    EXPECT_FALSE(AppConfigUtils::isFunctionEnabled(AppFunctionConfigName::help));
    EXPECT_EQ(AppConfigUtils::welcomePageId(), "WelcomeViewController");
    // The six digits are read as hex pairs for red, green and blue: 24, 34, 47 give 36, 52, 71.
    EXPECT_EQ(AppConfigUtils::color(AppColorConfigName::headerBackground), QColor(0x24, 0x34, 0x47));

    // A changed file counts from the next start on; a faulty one too.
    write(folder, R"({"function_config": {"display": true}})");
    // The second file turns display on and has no page id, yet display still reads false and the
    // old id stays, because the first read is kept.
    EXPECT_TRUE(AppConfigUtils::isValid());
    EXPECT_FALSE(AppConfigUtils::isFunctionEnabled(AppFunctionConfigName::display));
    EXPECT_EQ(AppConfigUtils::welcomePageId(), "WelcomeViewController");
}

TEST_F(AppConfigTest, TheHeaderColourReadsTheSameWithOrWithoutTheSign) {
    QByteArray withSign = shipped;
    withSign.replace("\"243447\"", "\"#243447\"");
    // Parses text directly; the name is only what errors report.
    const auto plain = AppConfigUtils::parseConfig(shipped, "configs.json");
    const auto signed_ = AppConfigUtils::parseConfig(withSign, "configs.json");
    ASSERT_TRUE(std::holds_alternative<AppConfig>(plain));
    ASSERT_TRUE(std::holds_alternative<AppConfig>(signed_));
    EXPECT_EQ(std::get<AppConfig>(plain).headerBackground, std::get<AppConfig>(signed_).headerBackground);
}

// Nothing reads "normal_background_color", so the program runs without it until something asks.
TEST_F(AppConfigTest, AMissingNormalBackgroundStopsTheProgramOnlyWhenAskedFor) {
    NolvaneTest::AlertRecorder alerts;
    write(folder, shipped);
    ASSERT_TRUE(AppConfigUtils::isValid());
    // Loading a file without the key raises no alert.
    EXPECT_EQ(alerts.count(), 0u);
    // Asking for it gives an invalid colour and exactly one alert, which names both the key and
    // the file's full path.
    EXPECT_FALSE(AppConfigUtils::color(AppColorConfigName::normalBackground).isValid());
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_TRUE(alerts.last().message.contains("normal_background_color"));
    EXPECT_TRUE(alerts.last().message.contains(folder.filePath("configs.json")));
}

} // namespace
