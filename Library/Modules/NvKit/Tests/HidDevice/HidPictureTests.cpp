// Reading and writing the display pictures of a HID device.
#include "EmulatedBus.h"
#include "NvKit/Source/Utils/LogUtils.h"

#include <QImage>

namespace NvKit::Testing {
namespace {

using HidPictureRead = EmulatedBus;
using HidPictureWrite = EmulatedBus;

// Slot k has one dark pixel, at column k mod W and row k mod H.
QPoint markOf(int slot, QSize size) {
    // Slot 13 on 128x32 is marked at (13, 13); slot 40 at (40, 8).
    return QPoint(slot % size.width(), slot % size.height());
}

// The picture stream a device with these slots sends, built from the format by hand: page-packed
// (byte = page * W + column, bit = row mod 8), then every byte bit-reversed.
Bytes markedStream(int width, int height, int count) {
    // Bytes per picture: 128x32 gives 4096 / 8 = 512, and 12 slots give a 6144-byte stream.
    const int per = width * height / 8;
    Bytes stream(static_cast<std::size_t>(per * count), 0);
    // per > 0 keeps a 0x0 display from indexing an empty stream; its stream stays empty.
    for (int slot = 0; slot < count && per > 0; ++slot) {
        const QPoint mark = markOf(slot, QSize(width, height));
        // Page-packed: the mark (13, 13) is in page 1, so byte 1 * 128 + 13 = 141. Row 13 mod 8 =
        // 5 gives 0x80 >> 5 = 0x04, because row 0 takes the top bit after the bit reversal.
        const int byte = (mark.y() / 8) * width + mark.x();
        // On 10x12, per is 15. Slot 9 at (9, 9) would be byte 10 + 9 = 19, past the end, so that
        // slot carries no mark.
        if (byte < per) { // the last page of an odd display does not reach every column
            stream[static_cast<std::size_t>(slot * per + byte)] =
                static_cast<std::uint8_t>(0x80 >> (mark.y() % 8));
        }
    }
    return stream;
}

// A device with count names "Picture 1".."Picture count" and a stream holding the marked pictures
// for its display size.
DeviceState pictureDevice(int width, int height, int count) {
    DeviceState state;
    state.identity.lcdWidth = static_cast<std::uint16_t>(width);
    state.identity.lcdHeight = static_cast<std::uint16_t>(height);
    for (int i = 1; i <= count; ++i) {
        state.pictureNames.push_back("Picture " + std::to_string(i));
    }
    state.pictureStream = markedStream(width, height, count);
    return state;
}

// A pixel counts as dark only when it exists and its first three channels are all zero; a point
// outside the picture is not dark.
bool isDarkAt(const NvCvImage& picture, QPoint point) {
    const auto pixel = picture.pixelAt(point.x(), point.y());
    return pixel && (*pixel)[0] == 0 && (*pixel)[1] == 0 && (*pixel)[2] == 0;
}

// Gives every slot of the device a picture with its mark.
void paintMarks(NvStHidDevice& hid) {
    const QSize size = hid.lcdSize().toSize();
    const auto items = hid.pictures();
    for (std::size_t slot = 0; slot < items.size(); ++slot) {
        // White, with one black pixel at the same mark markedStream uses, so writing these
        // pictures should store exactly markedStream's bytes.
        QImage image(size, QImage::Format_RGB888);
        image.fill(Qt::white);
        image.setPixelColor(markOf(static_cast<int>(slot), size), Qt::black);
        items[slot]->setCvImage(NvCvImage::fromImage(image));
    }
}

// 6144 bytes in 56-byte blocks is 109 full blocks and one of 40.
TEST_F(HidPictureRead, TwelvePicturesOf128x32TakeTheNamesThenTheWholeStream) {
    const auto hid = plugAndIdentify(pictureDevice(128, 32, 12));
    ASSERT_TRUE(hid);
    EXPECT_EQ(failureOf(hid->readImage()), std::nullopt);

    // 12 names and the empty 13th, the start, then 109 acknowledgements for blocks and one for the end.
    const auto sent = commands();
    // 13 name requests + 1 start + 110 acknowledgements = 124.
    EXPECT_EQ(sent.size(), 124u);
    // The 13th name request, at index 13, gets the empty reply that ends the names.
    EXPECT_EQ(sent[12], (HidCommand{0x12, 13}));
    EXPECT_EQ(sent[13], (HidCommand{0x08, 0x00}));
    EXPECT_EQ(countOf(sent, HidCommand::readPictureAck), 110u);

    ASSERT_EQ(hid->pictureCount(), 12);
    const auto items = hid->pictures();
    ASSERT_EQ(items.size(), 12u);
    for (int slot = 0; slot < 12; ++slot) {
        const auto& item = items[static_cast<std::size_t>(slot)];
        // Slot indexes are 1-based while the list position is 0-based.
        EXPECT_EQ(item->index, slot + 1);
        EXPECT_EQ(item->name, QStringLiteral("Picture %1").arg(slot + 1));
        const auto picture = item->cvImage();
        ASSERT_TRUE(picture) << slot;
        EXPECT_EQ(picture->size(), QSize(128, 32));
        const QPoint mark = markOf(slot, QSize(128, 32));
        EXPECT_TRUE(isDarkAt(*picture, mark)) << slot;
        // The neighbours stay light, so the mark is neither shifted nor smeared by a bit or page
        // off.
        EXPECT_FALSE(isDarkAt(*picture, mark + QPoint(1, 0))) << slot;
        EXPECT_FALSE(isDarkAt(*picture, mark + QPoint(0, 1))) << slot;
    }
}

TEST_F(HidPictureRead, ADeviceWithoutNamesHasNoSlotsAndAnEmptyStream) {
    DeviceState state;
    const auto hid = plugAndIdentify(state);
    ASSERT_TRUE(hid);
    EXPECT_EQ(failureOf(hid->readImage()), std::nullopt);
    EXPECT_EQ(hid->pictureCount(), 0);
    EXPECT_TRUE(hid->pictures().empty());
    // The empty name at index 1 gives no slots, and an empty stream ends at the start without any
    // acknowledgement.
    const std::vector<HidCommand> expected = {HidCommand{0x12, 1}, HidCommand{0x08, 0}};
    EXPECT_EQ(commands(), expected);
}

TEST_F(HidPictureRead, AStreamThatFailsEndsWithItsErrorAndKeepsTheNewSlots) {
    struct Case {
        const char* what;
        std::function<void(DeviceEmulator&)> setUp;
        NvError error;
    };
    // Cuts or pads the device's stream to length bytes; 12 pictures of 128x32 need 6144.
    const auto stream = [](std::size_t length) {
        return [length](DeviceEmulator& d) { d.state().pictureStream.resize(length, 0x00); };
    };
    const NvError readImageError(StHidImageHandleError::readImageError);
    const NvError countError(DeviceCommuniteError::imageDataCountError);
    // Transport faults fail with readImageError; a stream whose byte count is not 6144 fails with
    // imageDataCountError, including one that never ends.
    const std::vector<Case> cases = {
        {"no reply to the start", [](DeviceEmulator& d) { d.addFault(rule(Fault::noReply, 0x08, 0x00)); },
         readImageError},
        {"no reply to the 5th acknowledgement",
         [](DeviceEmulator& d) { d.addFault(rule(Fault::noReply, 0x08, 0xFF, 5)); }, readImageError},
        {"a late block", [](DeviceEmulator& d) { d.addFault(rule(Fault::lateReply, 0x08, 0xFF, 7)); },
         readImageError},
        {"a block of the wrong length",
         [](DeviceEmulator& d) { d.addFault(rule(Fault::wrongLength, 0x08, 0xFF, 2)); }, readImageError},
        {"a reply of another command",
         [](DeviceEmulator& d) { d.addFault(rule(Fault::notSupported, 0x08, 0xFF, 3)); }, readImageError},
        {"a block of only its lead byte",
         [](DeviceEmulator& d) { d.state().queryReplies[0x0800] = Bytes{0x05}; }, readImageError},
        {"a block without payload", [](DeviceEmulator& d) { d.state().queryReplies[0x0800] = Bytes{}; },
         readImageError},
        {"one byte short", stream(6143), countError},
        {"one block too many", stream(6144 + 56), countError},
        {"a stream without end",
         [](DeviceEmulator& d) { d.addFault(rule(Fault::endlessPictureStream, 0x08, {}, 1, 0)); },
         countError},
    };
    for (const auto& c : cases) {
        const auto hid = plugAndIdentify(pictureDevice(128, 32, 12));
        ASSERT_TRUE(hid);
        c.setUp(*device);
        const auto error = failureOf(hid->readImage());
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(*error, c.error) << c.what;
        // Names are read before the stream, so the 12 new slots stay even though no picture was
        // drawn into them.
        EXPECT_EQ(hid->pictureCount(), 12) << c.what;
        ASSERT_EQ(hid->pictures().size(), 12u) << c.what;
        EXPECT_EQ(hid->pictures()[0]->cvImage(), nullptr) << c.what << ": nothing drawn";
        // An endless stream is cut off as soon as it is too long for the slots.
        EXPECT_LE(commands().size(), 13u + 111u) << c.what;
        bus.unplug(device);
    }
}

TEST_F(HidPictureRead, ASlotThatCannotBeDrawnIsLoggedAndNamed) {
    // A 0x0 display makes an empty stream, so none of the three slots can be drawn.
    const auto hid = plugAndIdentify(pictureDevice(0, 0, 3));
    ASSERT_TRUE(hid);
    // Drains log entries already queued so the take below finds the one from this read.
    while (LogUtils::logs().take(0.0)) {
    }
    const auto error = failureOf(hid->readImage());
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, DeviceCommuniteError::readImageError);
    // Index 0 is the first slot that failed to draw.
    EXPECT_EQ(error->index(), 0);
    EXPECT_EQ(error->device(), hid);
    const auto logged = LogUtils::logs().take(1.0);
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->message, QStringLiteral("Read image from device failed"));
    EXPECT_EQ(logged->title, std::nullopt);
    EXPECT_EQ(logged->lever, LogLeve::info);
}

TEST_F(HidPictureWrite, PicturesGoOutBitReversedInSectionsOf56AndComeBackTheSame) {
    struct Case {
        int width;
        int height;
        std::size_t sections;
        std::size_t lastSection;
    };
    // 128x32 gives 6144 bytes, 109 sections of 56 and one of 40. 128x64 gives 12288 bytes, 219 of
    // 56 and one of 24. 10x12 gives 15 per picture, 180 bytes, three of 56 and one of 12.
    const Case cases[] = {{128, 32, 110, 40}, {128, 64, 220, 24}, {10, 12, 4, 12}};
    for (const auto& c : cases) {
        const auto hid = plugAndIdentify(pictureDevice(c.width, c.height, 12));
        ASSERT_TRUE(hid);
        const auto memory = Emulator::DeviceMemory::install(*device);
        hid->setPictures(NvIDevice::defaultPictures());
        paintMarks(*hid);
        // Empties the device's stream so the snapshot shows only what this write stored.
        device->update([](DeviceState& s) { s.pictureStream.clear(); });

        EXPECT_EQ(failureOf(hid->writeImage()), std::nullopt) << c.width << "x" << c.height;
        const auto requests = device->requests();
        ASSERT_EQ(requests.size(), c.sections + 1) << c.width << "x" << c.height;
        for (std::size_t s = 0; s < c.sections; ++s) {
            ASSERT_EQ(requests[s].command(), (HidCommand{0x07, 0x00}));
            // Each section leads with its 0-based number, then up to 56 bytes of pictures.
            ASSERT_EQ(requests[s].data()[0], static_cast<std::uint8_t>(s));
            ASSERT_EQ(requests[s].data().size(), 1 + (s + 1 < c.sections ? 56 : c.lastSection));
        }
        // An empty 0x07/0xFF final follows the last section.
        EXPECT_EQ(requests.back().command(), (HidCommand{0x07, 0xFF}));
        EXPECT_TRUE(requests.back().data().empty());
        // What the device keeps is exactly the stream it would send for these pictures.
        EXPECT_EQ(device->snapshot().pictureStream, markedStream(c.width, c.height, 12));
        bus.unplug(device);
    }
}

TEST_F(HidPictureWrite, ReadThenWriteOfTwelve128x32PicturesRoundTrips) {
    const auto hid = plugAndIdentify(pictureDevice(128, 32, 12));
    ASSERT_TRUE(hid);
    const auto memory = Emulator::DeviceMemory::install(*device);
    const Bytes original = device->snapshot().pictureStream;
    ASSERT_EQ(failureOf(hid->readImage()), std::nullopt);
    device->update([](DeviceState& s) { s.pictureStream.clear(); });
    device->clearRequests();
    ASSERT_EQ(failureOf(hid->writeImage()), std::nullopt);
    // 110 sections + the final.
    EXPECT_EQ(commands().size(), 111u);
    EXPECT_EQ(memory->sectionsWritten(), 110);
    EXPECT_EQ(device->snapshot().pictureStream, original);
}

TEST_F(HidPictureWrite, AFailureStopsTheWriteWithItsError) {
    struct Case {
        const char* what;
        std::function<void(NvStHidDevice&, DeviceEmulator&)> setUp;
        NvError error;
        std::size_t requests;
    };
    const std::vector<Case> cases = {
        {"section 5 not acknowledged",
         [](NvStHidDevice&, DeviceEmulator& d) { d.addFault(rule(Fault::negativeAck, 0x07, 0x00, 6)); },
         NvError(StHidImageHandleError::writeImageError, {.section = 5, .index = 0}), 6},
        {"no reply to section 0",
         [](NvStHidDevice&, DeviceEmulator& d) { d.addFault(rule(Fault::noReply, 0x07, 0x00)); },
         NvError(StHidImageHandleError::writeImageError, {.section = 0, .index = 0}), 1},
        {"the device leaves at section 50",
         [](NvStHidDevice&, DeviceEmulator& d) { d.addFault(rule(Fault::vanish, 0x07, 0x00, 51)); },
         NvError(StHidImageHandleError::writeImageError, {.section = 50, .index = 0}), 51},
        {"the final not acknowledged",
         [](NvStHidDevice&, DeviceEmulator& d) { d.addFault(rule(Fault::negativeAck, 0x07, 0xFF)); },
         NvError(StHidImageHandleError::writeFinalFailed), 111},
        {"a slot without picture",
         [](NvStHidDevice& hid, DeviceEmulator&) { hid.pictures()[11]->setCvImage(nullptr); },
         NvError(StHidImageHandleError::readImageDataFromFileFailed), 0},
        {"a display without pixels",
         [](NvStHidDevice& hid, DeviceEmulator&) { hid.setLcdSize(QSizeF(0, 0)); },
         NvError(StHidImageHandleError::readImageDataFromFileFailed), 0},
    };
    for (const auto& c : cases) {
        const auto hid = plugAndIdentify(pictureDevice(128, 32, 12));
        ASSERT_TRUE(hid);
        paintMarks(*hid);
        c.setUp(*hid, *device);
        const auto error = failureOf(hid->writeImage());
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(*error, c.error) << c.what;
        EXPECT_EQ(error->section(), c.error.section()) << c.what;
        EXPECT_EQ(error->index(), c.error.index()) << c.what;
        EXPECT_EQ(commands().size(), c.requests) << c.what;
        bus.unplug(device);
    }
}

// A device keeps what a failed write had sent of its sections; the next write, with the device healthy,
// still stores exactly its own pictures. A device that left during the write is found again as a new
// device object, as the registry does on its next connect event.
TEST_F(HidPictureWrite, AfterEachKindOfFailedWriteTheNextWriteStoresThePictures) {
    // Each transport fault is tried at four places of a 128x32 write.
    const std::pair<Fault, const char*> faults[] = {
        {Fault::noReply, "no reply"},           {Fault::lateReply, "a late reply"},
        {Fault::badCrc, "a bad CRC"},           {Fault::shortReport, "a short report"},
        {Fault::wrongLength, "a wrong LEN"},    {Fault::garbage, "garbage"},
        {Fault::notSupported, "not supported"}, {Fault::negativeAck, "a negative acknowledgement"},
        {Fault::vanish, "the device leaves"},
    };
    struct Where {
        const char* what;
        std::uint8_t subCmd;
        int at; // the matching request that fails, 1-based
    };
    const Where places[] = {{"section 0", 0x00, 1},
                            {"section 5", 0x00, 6},
                            {"the last section", 0x00, 110},
                            {"the final", 0xFF, 1}};
    const Bytes expected = markedStream(128, 32, 12);
    for (const auto& [fault, name] : faults) {
        for (const auto& place : places) {
            SCOPED_TRACE(testing::Message() << name << " at " << place.what);
            auto hid = plugAndIdentify(pictureDevice(128, 32, 12));
            ASSERT_TRUE(hid);
            const auto memory = Emulator::DeviceMemory::install(*device);
            paintMarks(*hid);
            device->update([](DeviceState& s) { s.pictureStream.clear(); });
            device->addFault(rule(fault, 0x07, place.subCmd, place.at));
            ASSERT_TRUE(failureOf(hid->writeImage()));

            // After the device left, the bus finds it again with a new handle and a new device
            // object, whose slots have no pictures until painted again.
            if (fault == Fault::vanish) {
                const auto back = bus.replug(device);
                ASSERT_TRUE(back);
                hid = HidUtils::getDevice(*back);
                ASSERT_TRUE(hid);
                paintMarks(*hid);
            }
            // Clears the failed write's requests so the count covers only the second write.
            device->clearRequests();
            EXPECT_EQ(failureOf(hid->writeImage()), std::nullopt);
            EXPECT_EQ(commands().size(), 111u);
            EXPECT_EQ(memory->sectionsWritten(), 110);
            EXPECT_EQ(device->snapshot().pictureStream, expected);
            bus.unplug(device);
        }
    }
}

TEST_F(HidPictureWrite, NoSlotsSendOnlyThePictureFinal) {
    const auto hid = plugAndIdentify(pictureDevice(128, 32, 0));
    ASSERT_TRUE(hid);
    // Reading zero names leaves the device with no slots.
    ASSERT_EQ(failureOf(hid->readImage()), std::nullopt);
    device->clearRequests();
    EXPECT_EQ(failureOf(hid->writeImage()), std::nullopt);
    EXPECT_EQ(commands(), std::vector<HidCommand>{(HidCommand{0x07, 0xFF})});
}

} // namespace
} // namespace NvKit::Testing
