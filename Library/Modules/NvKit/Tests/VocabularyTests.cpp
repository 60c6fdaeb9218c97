/*
 * Tests the small value types NvKit shares across device code: microcontroller text and raw
 * numbers as HidDeviceType, device states, USB identifiers and type names, notification strings,
 * the LogUtils queue and LogItem display text. NvError is checked as a value whose domain is its
 * enumeration and whose code is the enumerator's position. It also keeps section and index context
 * through a failed QFuture, and keeps the text of a wrapped lower exception. failureOf must tell
 * success, its own failure, foreign exceptions and cancellation apart.
 */
#include "NvKit/Source/Model/Device/HidDeviceType.h"
#include "NvKit/Source/Model/Device/NvDeviceState.h"
#include "NvKit/Source/Model/NotificationNames.h"
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Model/Usb/UsbIdentify.h"
#include "NvKit/Source/Model/Usb/UsbType.h"
#include "NvKit/Source/Utils/LogUtils.h"
#include "Plinthkit/Source/CommonUtil/ReadyFuture.h"

#include <QLocale>
#include <QPromise>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace NvKit;

TEST(HidDeviceType, MicrocontrollerTextPrefixes) {
    // stDfu is what any unmatched text gets: empty text, lower case, a leading space, EX2 without
    // its dash, the cut-short HT3, or an EX number with no type of its own such as EX5-B.
    const struct {
        const char* text;
        HidDeviceType type;
    } cases[] = {
        {"", HidDeviceType::stDfu},           {"stm32f0", HidDeviceType::stDfu},
        {"EX2", HidDeviceType::stDfu},        {" STM32F072", HidDeviceType::stDfu},
        {"STM32", HidDeviceType::stHid},      {"STM32F072", HidDeviceType::stHid},
        {"HT32F52352", HidDeviceType::htHid}, {"HT3", HidDeviceType::stDfu},
        {"EX2-A", HidDeviceType::ex2},        {"EX3-", HidDeviceType::ex3},
        {"EX4-B", HidDeviceType::ex4},        {"EX5-B", HidDeviceType::stDfu},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getType(QString::fromLatin1(c.text)), c.type) << c.text;
    }
}

TEST(HidDeviceType, RawNumbers) {
    // Only 1 through 9 are valid raw values, and each round-trips through rawValue; 0, 10 and -1
    // give nullopt.
    EXPECT_EQ(hidDeviceTypeFromRaw(0), std::nullopt);
    EXPECT_EQ(hidDeviceTypeFromRaw(10), std::nullopt);
    EXPECT_EQ(hidDeviceTypeFromRaw(-1), std::nullopt);
    EXPECT_EQ(hidDeviceTypeFromRaw(4), HidDeviceType::exFlashBin);
    EXPECT_EQ(hidDeviceTypeFromRaw(6), HidDeviceType::htHid);
    for (int n = 1; n <= 9; ++n) {
        ASSERT_TRUE(hidDeviceTypeFromRaw(n)) << n;
        EXPECT_EQ(rawValue(*hidDeviceTypeFromRaw(n)), n);
    }
}

TEST(DeviceVocabulary, StatesIdsAndNames) {
    EXPECT_EQ(nvDeviceStateFromRaw(0), NvDeviceState::bootloader);
    EXPECT_EQ(nvDeviceStateFromRaw(1), NvDeviceState::app);
    EXPECT_EQ(nvDeviceStateFromRaw(2), NvDeviceState::unknow);
    EXPECT_EQ(nvDeviceStateFromRaw(3), std::nullopt);

    // The identifiers render as four lower-case hex digits, and usbIdentifyFromRaw maps a number
    // back only when it equals a listed identifier.
    EXPECT_EQ(stringValue(UsbIdentify::dfuVid), "0483");
    EXPECT_EQ(stringValue(UsbIdentify::dfuPid), "df11");
    EXPECT_EQ(usbIdentifyFromRaw(0xDF11), UsbIdentify::dfuPid);
    EXPECT_EQ(usbIdentifyFromRaw(0x5750), std::nullopt);

    EXPECT_EQ(toString(UsbType::dfu), "dfu");
    EXPECT_EQ(toString(UsbType::hid), "hid");
    EXPECT_EQ(toString(UsbType::unKnow), "unKnow");

    // The two names are compared exactly, spelling and capital letters included: the first starts
    // upper case, the second lower case.
    EXPECT_EQ(NotificationNames::deviceConnectedStateChangeNotificationName,
              "DeviceConnectedStateChangeNotificationName");
    EXPECT_EQ(NotificationNames::unsuportDeviceConectedNotificationName,
              "unsuportDeviceConectedNotificationName");
}

TEST(LogUtils, TakeWaitsForTheNextItemAndKeepsOrder) {
    std::promise<LogItem> first;
    // The reader blocks in take() while nothing has been logged; the 20 ms wait timing out shows
    // it has not returned early.
    std::thread reader([&] { first.set_value(LogUtils::take()); });
    auto taken = first.get_future();
    EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);

    LogUtils::log(QStringLiteral("one"));
    const LogItem item = taken.get();
    reader.join();
    EXPECT_EQ(item.message, "one");
    // A bare log call defaults to info level and no title, and stamps a valid time.
    EXPECT_EQ(item.lever, LogLeve::info);
    EXPECT_FALSE(item.title.has_value());
    EXPECT_TRUE(item.time.isValid());

    LogUtils::log(QStringLiteral("two"), LogLeve::error, QStringLiteral("t"));
    // Items added straight to logs() join the same queue as log() calls, and take() hands them out
    // in arrival order.
    LogUtils::logs().add(LogItem{QStringLiteral("three"), std::nullopt, QDateTime::currentDateTime()});
    EXPECT_EQ(LogUtils::take().message, "two");
    EXPECT_EQ(LogUtils::take().message, "three");
}

TEST(LogItem, DisplayStringIsShortDateBlankShortTimeAndMessage) {
    // The default locale is saved and restored around the German one, so its short formats do not
    // reach later tests. The expected text is the short date, a blank, the short time, a colon and
    // the message.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QDateTime when(QDate(2026, 12, 15), QTime(19, 7));
    EXPECT_EQ((LogItem{QStringLiteral("Device connected"), std::nullopt, when}.displayString()),
              "15.12.26 19:07: Device connected");
    // An empty message still leaves the colon and blank after the time.
    EXPECT_TRUE((LogItem{QString(), std::nullopt, when}.displayString()).endsWith(": "));
    QLocale::setDefault(saved);
}

TEST(NvError, DomainAndCodeFollowEnumerationAndPosition) {
    const struct {
        NvError error;
        const char* domain;
        int code;
    } cases[] = {
        {UserError::initWorkPathfiled, "NvKit.UserError", 0},
        {UserError::dfuutilNotFound, "NvKit.UserError", 1},
        {VrlFileReadError::createTempFileError, "NvKit.VrlFileReadError", 3},
        {VrlFileReadError::fileSizeError, "NvKit.VrlFileReadError", 4},
        {VrlxFileReadError::romNotSupport, "NvKit.VrlxFileReadError", 6},
        {DfuDeviceHandleError::writeParaError, "NvKit.DfuDeviceHandleError", 4},
        {DownloadError::rebootFailed, "NvKit.DownloadError", 0},
        {DfuDownloadError::downloadError, "NvKit.DfuDownloadError", 1},
        {StHidDownloadError::romFileNotMatch, "NvKit.StHidDownloadError", 3},
        {StHidDownloadError::flashBinError, "NvKit.StHidDownloadError", 9},
        {StHidImageHandleError::writeFinalFailed, "NvKit.StHidImageHandleError", 3},
        {StHidParameterHandleError::writePowerFailed, "NvKit.StHidParameterHandleError", 6},
        {DeviceCommuniteError::readImageError, "NvKit.DeviceCommuniteError", 1},
        {DeviceCommuniteError::readParameterFailed, "NvKit.DeviceCommuniteError", 4},
    };
    // Domain is NvKit. followed by the enumeration's name; code is the enumerator's position
    // within its own enumeration, so initWorkPathfiled is 0 and dfuutilNotFound 1 in UserError.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.domain(), c.domain);
        EXPECT_EQ(c.error.code(), c.code) << c.domain;
    }
    // Equal codes of different enumerations are different errors.
    EXPECT_FALSE(NvError(UserError::initWorkPathfiled) == NvError(DownloadError::rebootFailed));
    EXPECT_TRUE(NvError(DfuDownloadError::romFileNotMatch) == DfuDownloadError::romFileNotMatch);
    // romFileNotMatch exists in both download enumerations, yet the same enumerator name in
    // another enumeration is a different error.
    EXPECT_FALSE(NvError(DfuDownloadError::romFileNotMatch) == StHidDownloadError::romFileNotMatch);
}

TEST(NvError, TravelsThroughAFailedFutureWithItsContext) {
    QPromise<int> promise;
    QFuture<int> future = promise.future();
    promise.start();
    // The NvError is stored in the future as its exception, with section and index set through
    // designated initializers.
    promise.setException(NvError(StHidImageHandleError::writeImageError, {.section = 5, .index = 2}));
    promise.finish();

    // failureOf reads the finished future and returns the NvError it failed with, context intact;
    // as<> recovers the typed enumerator.
    const auto error = NvError::failureOf(future);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->as<StHidImageHandleError>(), StHidImageHandleError::writeImageError);
    EXPECT_EQ(error->section(), 5);
    EXPECT_EQ(error->index(), 2);

    int seenCode = -1;
    // An onFailed handler taking NvError catches the stored error; imageDataCountError's code
    // comes out as 3.
    QtFuture::makeExceptionalFuture<int>(NvError(DeviceCommuniteError::imageDataCountError))
        .onFailed([&](const NvError& e) {
            seenCode = e.code();
            return 0;
        })
        .waitForFinished();
    EXPECT_EQ(seenCode, 3);
}

// Success, an NvError, and anything else are three answers: the third is thrown, never taken for success.
TEST(NvError, FailureOfTellsSuccessAnNvErrorAndAnyOtherEndApart) {
    // A successful future gives an empty result; an NvError failure gives a filled one.
    EXPECT_FALSE(NvError::failureOf(Plinthkit::readyFuture(1)));
    EXPECT_TRUE(
        NvError::failureOf(QtFuture::makeExceptionalFuture<int>(NvError(UserError::dfuutilNotFound))));
    // Any other exception, Qt's or the standard library's, is rethrown as its own type rather than
    // reported as success.
    EXPECT_THROW(NvError::failureOf(QtFuture::makeExceptionalFuture<int>(QException())), QException);
    EXPECT_THROW(NvError::failureOf(QtFuture::makeExceptionalFuture<int>(
                     std::make_exception_ptr(std::runtime_error("foreign")))),
                 std::runtime_error);
    // The promise is destroyed after start() without finish(), which leaves its future canceled;
    // failureOf reports that by throwing NvError::Canceled.
    QFuture<int> canceled;
    {
        QPromise<int> neverSettled;
        canceled = neverSettled.future();
        neverSettled.start();
    }
    EXPECT_THROW(NvError::failureOf(canceled), NvError::Canceled);
}

TEST(NvError, AFailureFromBelowIsKeptWithItsText) {
    const auto cause = std::make_exception_ptr(std::runtime_error("central directory damaged"));
    // causedBy keeps the lower exception_ptr and takes its what() text as the detail, while
    // equality still follows the enumerator alone.
    const NvError error = NvError::causedBy(VrlxFileReadError::readRomDataError, cause);
    EXPECT_EQ(error, VrlxFileReadError::readRomDataError);
    EXPECT_EQ(error.detail(), QStringLiteral("central directory damaged"));
    EXPECT_EQ(error.cause(), cause);
    // what() is the domain, the word error and the code, then a colon and the detail only when
    // there is one, as the line after it shows.
    EXPECT_STREQ(error.what(), "NvKit.VrlxFileReadError error 2: central directory damaged");
    EXPECT_STREQ(NvError(UserError::initWorkPathfiled).what(), "NvKit.UserError error 0");
}
