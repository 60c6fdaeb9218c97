/*
 * Drives ParametersSetViewController as a user would, by typing into fields, clicking stepper
 * buttons and pressing keys on the brightness slider. It then checks what the fields show and what
 * reaches the Parameter record the page edits. Each test makes a fake device current through the
 * registry fixture, and that device's limits and function flags set the clamping bounds, the
 * placeholders and which groups are visible. Typing clamps at once and writes only the tagged
 * value, while a stepper or slider step copies every field into the record. With a DFU device, the
 * brightness field shows a level in the device table.
 */
#include "NvKit/Source/Controller/Customize/ParametersSetViewController.h"
#include "NvKit/Source/Model/Customize/Parameter.h"
#include "NvKit/Source/Model/Device/DevicesInfos.h"
#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "NvKit/Source/Model/Device/NvDfuDevice.h"
#include "NvKit/Source/Model/Device/NvStHidDevice.h"
#include "NvKit/Source/Model/NotificationNames.h"
#include "NvKit/Source/View/NvStepper.h"
#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"
#include "Registry/RegistryFixture.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace NvKit;
using RegistryTest::hidDeviceWith;

namespace {

// These are the tags by which the page's field and stepper accessors, and recordValue, find each
// coil field and the brightness field.
constexpr int tcrNi = 10001, tcrTi = 10002, tcrSs = 10003, tcrM1 = 10004, tcrM2 = 10005, display = 10006;
constexpr int powerNi = 20001, powerTi = 20002, powerSs = 20003, powerM1 = 20004, powerM2 = 20005;
const std::vector<int> coilTags{tcrNi,   tcrTi,   tcrSs,   tcrM1,   tcrM2,
                                powerNi, powerTi, powerSs, powerM1, powerM2};

std::shared_ptr<Parameter> hidRecord() {
    return std::make_shared<Parameter>(41, 42, 43, 44, 45, 31, 32, 33, 34, 35, 7,
                                       std::vector<std::uint16_t>(10, 20), TemperatureLine(0),
                                       TemperatureLine(0), TemperatureLine(0), std::vector<double>(10, 3.0));
}

std::shared_ptr<Parameter> dfuRecord(std::uint16_t lcdLight) {
    // The record is parsed from a zero-filled 2048-byte block and then given the brightness the
    // case needs.
    auto record = std::make_shared<Parameter>(*Parameter::fromBlock(Plinthkit::Bytes(2048, 0)));
    record->lcdLigth = lcdLight;
    return record;
}

// Returns the record member a tag edits; any tag not listed, display included, maps to lcdLigth.
std::uint16_t recordValue(const Parameter& record, int tag) {
    switch (tag) {
    case tcrNi:
        return record.tcrValue.ni;
    case tcrTi:
        return record.tcrValue.ti;
    case tcrSs:
        return record.tcrValue.ss;
    case tcrM1:
        return record.tcrValue.m1;
    case tcrM2:
        return record.tcrValue.m2;
    case powerNi:
        return record.powerValue.ni;
    case powerTi:
        return record.powerValue.ti;
    case powerSs:
        return record.powerValue.ss;
    case powerM1:
        return record.powerValue.m1;
    case powerM2:
        return record.powerValue.m2;
    default:
        return record.lcdLigth;
    }
}

void stepUp(NvStepper* stepper) {
    // Clicks the stepper's own up button, so the step takes the same path as a user's click.
    stepper->findChild<QToolButton*>(QStringLiteral("upButton"))->click();
}

void stepDown(NvStepper* stepper) {
    stepper->findChild<QToolButton*>(QStringLiteral("downButton"))->click();
}

using ParametersSetViewControllerTest = RegistryTest::CurrentDeviceTest;

} // namespace

TEST_F(ParametersSetViewControllerTest, TypingIsClampedAtOnceAndStoredByTag) {
    struct Case {
        int tag;
        std::uint16_t max;
        std::uint16_t min;
        const char* typed;
        const char* shown;
    };
    // Each keystroke is clamped on its own. With a minimum of 100, "2" shows 100, then the 5 makes
    // 1005, which shows 1000, and the 0 keeps it at 1000. A minus sign or letters are dropped,
    // letters alone show the minimum, and the brightness field stops at 16 whatever the device's
    // limits are.
    const std::vector<Case> cases{
        {tcrNi, 1000, 0, "5000", "1000"},  {tcrNi, 1000, 100, "5", "100"},
        {tcrNi, 1000, 100, "250", "1000"}, // "2" already shows the minimum, "1005" the maximum
        {tcrTi, 1000, 0, "12abc", "12"},   {tcrSs, 1000, 0, "abc", "0"},
        {tcrM1, 1000, 0, "-7", "7"},       {tcrM2, 65535, 0, "9999999", "65535"},
        {tcrM2, 50, 80, "10", "50"}, // a minimum above the maximum allows the maximum alone
        {powerNi, 200, 5, "70000", "200"}, {powerTi, 200, 0, "  42", "42"},
        {powerSs, 200, 5, "3", "5"},       {powerM1, 200, 0, "150", "150"},
        {powerM1, 200, 5, "150", "200"}, // "1" shows 5, then "55", then "550"
        {powerM2, 200, 5, "x", "5"},       {display, 200, 5, "20", "16"},
        {display, 200, 5, "9", "9"},
    };
    for (const Case& c : cases) {
        NvDeviceMaxMinParameter limits;
        limits.maxPower = c.max;
        limits.minPower = c.min;
        limits.maxTcrNi = limits.maxTcrTi = limits.maxTcrSs = limits.maxTcrM1 = limits.maxTcrM2 = c.max;
        limits.minTcrNi = limits.minTcrTi = limits.minTcrSs = limits.minTcrM1 = limits.minTcrM2 = c.min;
        // Every case gets a fresh device whose limits are the case's bounds for all TCR and power
        // fields; emptyRegistry at the end of the loop removes it before the next case.
        connectDevice(
            hidDeviceWith(NvDeviceFunction{true, true, true, true, false, false, false, true}, limits));
        ParametersSetViewController page;
        const auto record = hidRecord();
        page.setParameter(record);
        QLineEdit* field = page.field(c.tag);
        field->clear();
        QTest::keyClicks(field, c.typed);
        EXPECT_EQ(field->text(), c.shown) << c.tag << " " << c.typed;
        // The typed field writes its clamped value into the record at once.
        EXPECT_EQ(recordValue(*record, c.tag), QString(c.shown).toUInt()) << c.tag << " " << c.typed;
        if (c.tag != display) {
            // The stepper follows the field but never goes above the maximum.
            EXPECT_EQ(page.stepper(c.tag)->value(), std::min<int>(QString(c.shown).toInt(), c.max));
        } else {
            EXPECT_EQ(page.displaySlider()->value(), QString(c.shown).toInt());
        }
        RegistryTest::emptyRegistry();
    }

    // A pasted number far past 16 bits is clamped like a typed one.
    NvDeviceMaxMinParameter limits;
    limits.maxTcrNi = 65535;
    connectDevice(
        hidDeviceWith(NvDeviceFunction{true, true, false, false, false, false, false, true}, limits));
    ParametersSetViewController page;
    const auto record = hidRecord();
    page.setParameter(record);
    page.field(tcrNi)->selectAll();
    // Thirty digits are past any integer type, yet the field still ends at 65535 and the record
    // takes that value.
    page.field(tcrNi)->insert(QStringLiteral("123456789012345678901234567890"));
    EXPECT_EQ(page.field(tcrNi)->text(), "65535");
    EXPECT_EQ(record->tcrValue.ni, 65535);

    // Without a record, typing only clamps.
    page.setParameter(nullptr);
    // With the record set to null, typing still clamps the field, though there is no record to
    // write into.
    QTest::keyClicks(page.field(tcrTi), "5");
    EXPECT_EQ(page.field(tcrTi)->text(), "5");
}

TEST_F(ParametersSetViewControllerTest, AStepperSetsItsFieldThenEveryFieldIsCopiedIntoTheRecord) {
    NvDeviceMaxMinParameter limits;
    limits.maxPower = 36;
    limits.minPower = 30;
    connectDevice(
        hidDeviceWith(NvDeviceFunction{true, true, false, false, false, false, false, true}, limits));
    ParametersSetViewController page;
    const auto record = hidRecord();
    page.setParameter(record);
    // The steppers start from the record's values as setParameter shows them.
    EXPECT_EQ(page.stepper(powerNi)->value(), 33);
    EXPECT_EQ(page.stepper(tcrM2)->value(), 42);

    // Fields that show other values than the record (as after the page was filled) go in with the step.
    page.field(tcrM1)->setText("501");
    page.field(tcrM2)->setText("502");
    page.field(powerM1)->setText("31");
    page.field(powerM2)->setText("70000");
    // The step writes the stepped field and copies every other field too. Values set with setText
    // reach the record only at this point. They are cut to the 16-bit range, not to the device
    // limits, so 70000 becomes 65535 even though maxPower is 36.
    stepUp(page.stepper(powerNi));
    EXPECT_EQ(page.field(powerNi)->text(), "34");
    EXPECT_EQ(record->powerValue.ni, 34);
    EXPECT_EQ(record->tcrValue.m1, 501);
    EXPECT_EQ(record->tcrValue.m2, 502);
    EXPECT_EQ(record->powerValue.m1, 31);
    EXPECT_EQ(record->powerValue.m2, 65535); // never past the 16-bit field
    EXPECT_EQ(record->lcdLigth, 7);

    // Steps stay within the limits.
    for (int step = 0; step < 5; ++step) {
        // Stepping is bounded: however many clicks there are, the field stops at maxPower, 36,
        // going up and at minPower, 30, going down.
        stepUp(page.stepper(powerTi));
    }
    EXPECT_EQ(page.field(powerTi)->text(), "36");
    for (int step = 0; step < 10; ++step) {
        stepDown(page.stepper(powerTi));
    }
    EXPECT_EQ(page.field(powerTi)->text(), "30");
    EXPECT_EQ(record->powerValue.ti, 30);

    // The slider likewise.
    page.field(tcrSs)->setText("77");
    // The right arrow moves the slider one level, from 7 to 8. Like a step, this copies the other
    // fields, so the 77 set with setText reaches tcrValue.ss.
    QTest::keyClick(page.displaySlider(), Qt::Key_Right);
    EXPECT_EQ(page.field(display)->text(), "8");
    EXPECT_EQ(record->lcdLigth, 8);
    EXPECT_EQ(record->tcrValue.ss, 77);

    // None empties all eleven fields.
    page.setParameter(nullptr);
    // Clearing the record blanks each coil field and the brightness field.
    for (int tag : coilTags) {
        EXPECT_TRUE(page.field(tag)->text().isEmpty()) << tag;
    }
    EXPECT_TRUE(page.field(display)->text().isEmpty());
}

TEST_F(ParametersSetViewControllerTest, LimitsAndGroupsComeFromTheCurrentDeviceAndStayWithoutOne) {
    // Not shown: under ThreadSanitizer, drawing the tinted slider reports races inside Qt's own pooled
    // image conversion, which it cannot see into.
    ParametersSetViewController page;
    // The default limits before any device.
    EXPECT_EQ(page.field(tcrNi)->placeholderText(), "(1000, 0)");
    // Before any device, the placeholders read "(max, min)" from the default limits: 1000 and 0
    // for TCR, and 1 and 0 for power, which also caps the power steppers at 1.
    EXPECT_EQ(page.field(powerM2)->placeholderText(), "(1, 0)");
    EXPECT_EQ(page.stepper(powerM2)->maximum(), 1);

    NvDeviceMaxMinParameter limits;
    limits.maxPower = 200;
    limits.minPower = 5;
    limits.maxTcrTi = 900;
    limits.minTcrTi = 120;
    limits.maxTcrM2 = 300;
    limits.minTcrM2 = 10;
    connectDevice(
        hidDeviceWith(NvDeviceFunction{false, true, false, false, false, false, false, false}, limits));
    // The page was made before the device, yet it takes the device's limits once the device
    // becomes current.
    EXPECT_EQ(page.maxMinParameter(), limits);
    EXPECT_EQ(page.field(tcrTi)->placeholderText(), "(900, 120)");
    EXPECT_EQ(page.field(tcrM2)->placeholderText(), "(300, 10)");
    // The power fields share one pair of limits, maxPower and minPower, in both their placeholders
    // and their steppers.
    for (int tag : {powerNi, powerTi, powerSs, powerM1, powerM2}) {
        EXPECT_EQ(page.field(tag)->placeholderText(), "(200, 5)") << tag;
        EXPECT_EQ(page.stepper(tag)->minimum(), 5);
        EXPECT_EQ(page.stepper(tag)->maximum(), 200);
    }
    EXPECT_FALSE(page.tcrSetBox()->isHidden());
    // The TCR group has equal minimum and maximum widths, so it is fixed at 215 pixels wide.
    EXPECT_EQ(page.tcrSetBox()->minimumWidth(), 215);
    EXPECT_EQ(page.tcrSetBox()->maximumWidth(), 215);
    EXPECT_TRUE(page.powerSetBox()->isHidden());
    EXPECT_FALSE(page.displaySetBox()->isHidden());

    // Without a current device everything stays.
    RegistryTest::emptyRegistry();
    // After the registry is emptied and events are processed, the limits and group visibility keep
    // the last device's values.
    QCoreApplication::processEvents();
    EXPECT_EQ(page.maxMinParameter(), limits);
    EXPECT_TRUE(page.powerSetBox()->isHidden());

    struct Case {
        NvDeviceFunction functions;
        bool tcrShown;
        bool powerShown;
    };
    // In these flag sets, the second flag shows the TCR group and the last flag shows the power
    // group. The fourth set changes neither group, so both stay as the third set left them.
    const std::vector<Case> cases{
        {{true, false, false, false, false, false, false, true}, false, true},
        {{false, false, true, false, false, false, false, false}, false, false},
        {{false, false, false, true, false, false, false, true}, false, true},
        // Nothing to customise: the groups stay as they were.
        {{false, false, false, false, true, true, true, false}, false, true},
        {{false, true, false, false, false, false, false, true}, true, true},
    };
    for (const Case& c : cases) {
        connectDevice(hidDeviceWith(c.functions, limits));
        EXPECT_EQ(page.tcrSetBox()->isHidden(), !c.tcrShown);
        EXPECT_EQ(page.powerSetBox()->isHidden(), !c.powerShown);
        RegistryTest::emptyRegistry();
    }

    // A page made while a device is current takes it at once; one that is gone hears nothing.
    connectDevice(
        hidDeviceWith(NvDeviceFunction{false, true, false, false, false, false, false, true}, limits));
    auto* later = new ParametersSetViewController;
    EXPECT_EQ(later->maxMinParameter(), limits);
    delete later;
    // Posting the connect notification after the later page is deleted checks that a destroyed
    // page receives nothing.
    Plinthkit::NotificationCenter::defaultCenter().post(
        NotificationNames::deviceConnectedStateChangeNotificationName, {{QStringLiteral("state"), true}});
    QCoreApplication::processEvents();
}

TEST_F(ParametersSetViewControllerTest, DfuBrightnessIsALevelOfTheDevicesTableInBothDirections) {
    QJsonObject entry{{"model_id", 54},
                      {"lcd_width", 128},
                      {"lcd_height", 32},
                      {"lcd_light_table", QJsonArray{10, 40, 80}}};
    // A device table with one entry, for model 54, which is the id of the DFU device below, with
    // brightness levels 10, 40 and 80; the override is kept in table for the whole test.
    const auto table = DevicesInfos::replacement().overrideWith(std::make_shared<const DevicesInfos>(
        DevicesInfos::fromObject(QJsonObject{{"infors", QJsonArray{entry}}})));
    connectDevice(std::make_shared<NvDfuDevice>(
        54, QStringLiteral("1-2"), QStringLiteral("205F"), RegistryTest::listingLine(QStringLiteral("1-2")),
        QStringLiteral("12"), NvDeviceFunction{true, true, false, false, false, false, false, false}));
    ParametersSetViewController page;

    struct Case {
        std::uint16_t stored;
        const char* shown;
    };
    for (const Case& c :
         std::vector<Case>{{40, "1"}, {35, "1"}, {10, "0"}, {0, "0"}, {80, "2"}, {90, "90"}}) {
        page.setParameter(dfuRecord(c.stored));
        EXPECT_EQ(page.field(display)->text(), c.shown) << c.stored;
        EXPECT_EQ(page.displaySlider()->value(), std::min(16, QString(c.shown).toInt()));
        EXPECT_EQ(page.parameter()->lcdLigth, c.stored) << "showing a record changes nothing";
    }

    // A level stores its entry: by the slider, by any step, by typing.
    const auto record = dfuRecord(35);
    page.setParameter(record);
    // Any step writes the shown level back as its table entry, so 35, shown as level 1, is stored
    // as 40.
    stepUp(page.stepper(tcrNi));
    EXPECT_EQ(record->lcdLigth, 40);
    QTest::keyClick(page.displaySlider(), Qt::Key_Right);
    EXPECT_EQ(page.field(display)->text(), "2");
    EXPECT_EQ(record->lcdLigth, 80);
    page.field(display)->clear();
    QTest::keyClicks(page.field(display), "3");
    EXPECT_EQ(record->lcdLigth, 3); // past the table: the level itself
    page.field(display)->clear();
    QTest::keyClicks(page.field(display), "2");
    EXPECT_EQ(record->lcdLigth, 80);
    page.field(display)->clear();
    QTest::keyClicks(page.field(display), "0");
    // Level 0 stores the first entry of the table, 10.
    EXPECT_EQ(record->lcdLigth, 10);

    // A record read over HID keeps its value in both directions, even with that device current.
    const auto hid = hidRecord();
    hid->lcdLigth = 40;
    // A HID record's brightness is shown and stored as it is, with no table lookup, even though
    // the DFU device stays current.
    page.setParameter(hid);
    EXPECT_EQ(page.field(display)->text(), "40");
    page.field(display)->clear();
    QTest::keyClicks(page.field(display), "2");
    EXPECT_EQ(hid->lcdLigth, 2);
}
