#include "DfuTestBed.h"
#include "NvKit/Source/Model/Device/DevicesInfos.h"
#include "NvKit/Source/Model/Device/NvDfuDevice.h"
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/LogUtils.h"
#include "NvKit/Source/Utils/UsbUtils/DeviceUtils.h"

#include <QJsonDocument>
#include <gmock/gmock.h>

using namespace NvKit;
using namespace DfuTest;
using DfuStandIn::Device;
using DfuStandIn::Fault;
using testing::ElementsAre;

namespace {

// Builds one listing line in the tool's format with a fixed devnum and serial; arg fills %1 to %4
// in the order ver, alt, name, path, so the path goes into the fourth placeholder although it
// comes first in the text.
QString line(const QString& ver, const QString& alt = "0", const QString& name = "@Internal Flash",
             const QString& path = "20-2") {
    return QStringLiteral("Found DFU: [0483:df11] ver=%1, devnum=12, cfg=1, intf=0, path=\"%4\", alt=%2, "
                          "name=\"%3\", serial=\"205F32753436\"")
        .arg(ver, alt, name, path);
}

// Model 20: picture block at 0801F000 with a stride of 1024; model 21: a stride smaller than a picture;
// model 22: an address written with "0x"; model 23: values of the wrong kinds.
const char* const testTable = R"({"infors": [
    {"model_id": 54, "series": "Lumen", "prod_name": "Lumen 60", "company_id": 7, "lcd_width": 128,
     "lcd_height": 32, "max_power": 60, "min_power": 3, "lcd_light_table": [0.5, 1],
     "img_add": "0803A000", "para_add": "0803F800", "write_img_enable": true},
    {"model_id": 20, "lcd_width": 128, "lcd_height": 32, "img_add": "0801F000", "img_offset": 1024,
     "para_add": "0803F800"},
    {"model_id": 21, "lcd_width": 128, "lcd_height": 32, "img_add": "1F000", "img_offset": 256},
    {"model_id": 22, "lcd_width": 128, "lcd_height": 32, "img_add": "0x1F000"},
    {"model_id": 23, "series": 5, "company_id": -1, "lcd_width": 128.5, "lcd_height": 64, "max_power": "60",
     "min_power": 2.5, "img_offset": 4294967296, "write_para_enable": 1, "lcd_light_table": [1, "x"]}
]})";

// ver texts of the models: model id = bits 15..6.
QString verOf(int modelId) {
    // Shifts the id into bits 15..6 and prints four lower-case hex digits, zero-padded, with bits
    // 5..0 clear: model 54 gives 54 × 64 = 3456, "0d80", which reads back as 54 just as the
    // listing's "0d87" does.
    return QStringLiteral("%1").arg(modelId << 6, 4, 16, QLatin1Char('0'));
}

class NvDfuDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        // Empties the shared log queue so that logged() later sees only this test's messages;
        // take(0) yields nothing once the queue is empty, which ends the loop.
        while (LogUtils::logs().take(0))
            ;
        bed.addDevice(Device{});
    }

    // The device that the listing would show for the model: alt 0, "@Internal Flash", path 20-2.
    static std::shared_ptr<NvDfuDevice> device(int modelId) {
        return NvDfuDevice::fromLine(line(verOf(modelId)));
    }
    // Drains the queue like SetUp but keeps the messages, so a second call returns only what was
    // logged since the first.
    static QStringList logged() {
        QStringList messages;
        while (auto item = LogUtils::logs().take(0))
            messages << item->message;
        return messages;
    }
    // A picture per slot, each with its own pattern.
    static void paint(NvDfuDevice& dev) {
        // Each image has the device's own LCD size, so model 20's 128 by 32 pictures come out as
        // the 512-byte pictures that the block checks below expect.
        const QSizeF size = dev.lcdSize();
        int i = 0;
        for (const auto& slot : dev.activePictures()) {
            QImage image(int(size.width()), int(size.height()), QImage::Format_RGB32);
            image.fill(Qt::white);
            // The modulus grows with the slot index, so slots carry different patterns and a
            // picture read back into the wrong slot would not compare equal.
            for (int x = 0; x < image.width(); ++x)
                for (int y = 0; y < image.height(); ++y)
                    if ((x * 7 + y * 3 + i * 11) % (i + 3) == 0)
                        image.setPixel(x, y, qRgb(0, 0, 0));
            slot->setCvImage(NvCvImage::fromImage(image));
            ++i;
        }
    }

    DfuTestBed bed;
    // Replaces the description table only while the fixture lives, so one test's table does not
    // reach the next.
    const Plinthkit::Override<std::shared_ptr<const DevicesInfos>> table =
        DevicesInfos::replacement().overrideWith(std::make_shared<DevicesInfos>(
            DevicesInfos::fromObject(QJsonDocument::fromJson(testTable).object())));
};

TEST_F(NvDfuDeviceTest, ListingLinesMakeDevicesWithTheirIdentity) {
    const struct {
        QString line;
        std::optional<int> modelId;
    } cases[] = {
        {line("0d87"), 54},
        {line("2200"), 136},
        {line("ffff"), 1023},
        {line("0d87").replace("Found DFU", "found dfu"), 54},
        {line("zz"), std::nullopt},
        {line("0x0d87"), std::nullopt},
        {line("0d87").section(", serial", 0, 0), std::nullopt},
    };
    // The ver must be bare hex: "zz" and a "0x" prefix give no device, and so does a line cut
    // before its serial field; "2200" is 8704, which over 64 gives model 136, and "ffff" gives
    // 1023.
    for (const auto& c : cases) {
        const auto dev = NvDfuDevice::fromLine(c.line);
        EXPECT_EQ(dev ? std::optional<int>(dev->modelId()) : std::nullopt, c.modelId) << c.line.toStdString();
    }

    const auto dev = NvDfuDevice::fromLine(line("0d87"));
    EXPECT_EQ(dev->path(), "20-2");
    EXPECT_EQ(dev->devNum(), "12");
    EXPECT_EQ(dev->serial(), "205F32753436");
    // describe() returns the listing line unchanged.
    EXPECT_EQ(dev->describe(), line("0d87"));
    EXPECT_EQ(dev->usbType(), UsbType::dfu);
    EXPECT_EQ(dev->mcuType(), HidDeviceType::stDfu);
    EXPECT_EQ(dev->maxMinParameter(), NvDeviceMaxMinParameter::defaultValue());
    NvDeviceFunction functions;
    functions.display = functions.tcrParameter = functions.temperatureLine = functions.powerLine = true;
    EXPECT_EQ(dev->functionType(), functions);
    EXPECT_EQ(dev->pictureCount(), 12);

    // The listing line is the identity: other alt settings of one device are other devices.
    EXPECT_TRUE(dev->isEqual(NvDfuDevice::fromLine(line("0d87")).get()));
    EXPECT_FALSE(dev->isEqual(NvDfuDevice::fromLine(line("0d87", "1")).get()));
    EXPECT_FALSE(dev->isEqual(NvDfuDevice::fromLine(line("0d87", "0", "@Option Bytes")).get()));
    EXPECT_FALSE(dev->isEqual(nullptr));
}

TEST_F(NvDfuDeviceTest, TheDescriptionEntryOrItsDefaultsDescribeTheDevice) {
    const auto known = device(54);
    EXPECT_EQ(known->lcdSize(), QSizeF(128, 32));
    EXPECT_EQ(known->name(), "Lumen");
    EXPECT_EQ(known->modelName(), "Lumen 60");
    EXPECT_EQ(known->companyId(), 7u);
    EXPECT_EQ(known->maxPower(), 60);
    EXPECT_EQ(known->minPower(), 3);
    EXPECT_EQ(known->lcdLightTable(), (std::vector<double>{0.5, 1.0}));
    EXPECT_EQ(known->imgAddress(), 0x0803A000u);
    EXPECT_EQ(known->imgOffset(), 512u);
    EXPECT_EQ(known->paraAddress(), 0x0803F800u);
    EXPECT_TRUE(known->writeImgEnable());
    EXPECT_FALSE(known->writeParaEnable());
    // The setters do not override what the description entry gives: name and LCD size still come
    // from the entry afterwards.
    known->setName("other");
    known->setLcdSize(QSizeF(1, 1));
    EXPECT_EQ(known->name(), "Lumen");
    EXPECT_EQ(known->lcdSize(), QSizeF(128, 32));

    // No entry at all, and an entry whose values are all of the wrong kind, give the same defaults.
    for (int modelId : {1023, 23}) {
        SCOPED_TRACE(modelId);
        const auto dev = device(modelId);
        EXPECT_EQ(dev->lcdSize(), QSizeF(128, 32));
        EXPECT_EQ(dev->maxPower(), 200);
        EXPECT_EQ(dev->minPower(), 5);
        EXPECT_EQ(dev->companyId(), 0u);
        EXPECT_EQ(dev->name(), "");
        EXPECT_EQ(dev->modelName(), "");
        EXPECT_EQ(dev->lcdLightTable(), std::nullopt);
        EXPECT_EQ(dev->imgAddress(), std::nullopt);
        EXPECT_EQ(dev->paraAddress(), std::nullopt);
        EXPECT_EQ(dev->imgOffset(), 512u);
        EXPECT_FALSE(dev->writeParaEnable());
    }
    // An address written with a "0x" prefix is not taken as an address at all.
    EXPECT_EQ(device(22)->imgAddress(), std::nullopt);
}

TEST_F(NvDfuDeviceTest, PicturesGoOutAsOneBlockAndComeBackSlotBySlot) {
    const auto writer = device(20);
    paint(*writer);
    ASSERT_TRUE(NvError::failureOf(writer->writeImage()) == std::nullopt);

    // 11 strides of 1024 and one picture of 512; the rest of each stride is zero.
    const QByteArray block = bed.state().devices[0].memory.read(0x0801F000, 11 * 1024 + 512 + 16);
    // Slot i starts i × 1024 bytes into the block: its first 512 bytes are the picture and the
    // next 512 are zero padding, except after slot 11, where the block ends.
    for (int i = 0; i < 12; ++i) {
        const auto expected = writer->generateImageData(i);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(block.mid(i * 1024, 512), QByteArray(reinterpret_cast<const char*>(expected->data()), 512))
            << i;
        if (i < 11) {
            EXPECT_EQ(block.mid(i * 1024 + 512, 512), QByteArray(512, '\0')) << i;
        }
    }
    EXPECT_EQ(block.mid(11 * 1024 + 512), QByteArray(16, char(0xFF))) << "written past the block";
    // The block ends inside a page: the listing, that page's read, then one write of whole pages.
    const auto writes = bed.state().runs;
    ASSERT_EQ(writes.size(), 3);
    // The 11776-byte block at 0x0801F000 is first read as 12288 bytes, the pages it touches, so
    // that the rest of its last page is written back as it was.
    EXPECT_THAT(writes[1].arguments.mid(0, 6),
                ElementsAre("-p", "20-2", "-a", "0", "-s", "0x0801F000:12288"));
    EXPECT_THAT(writes[2].arguments.mid(0, 7),
                ElementsAre("-p", "20-2", "-a", "0", "-s", "0x0801F000", "-D"));

    const auto reader = device(20);
    ASSERT_TRUE(NvError::failureOf(reader->readImage()) == std::nullopt);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(reader->generateImageData(i), writer->generateImageData(i)) << i;
    // Reading back takes one run per slot and no listing: the 3 earlier runs plus 12.
    EXPECT_EQ(bed.state().runs.size(), 3 + 12);
    // Run 6 is the fourth read, slot 3: 0x0801F000 + 3 × 1024 = 0x0801FC00, for the 512 bytes of
    // one picture.
    EXPECT_THAT(bed.state().runs[6].arguments.mid(0, 6),
                ElementsAre("-p", "20-2", "-a", "0", "-s", "0x0801FC00:512"));

    const auto single = reader->readImage(5).result();
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(single->size(), QSize(128, 32));
    // A negative slot index gives no image.
    EXPECT_FALSE(reader->readImage(-1).result().has_value());

    EXPECT_THAT(logged(), ElementsAre("Start write image to device", "Write image to device success",
                                      "Start read image from device", "Read image from device success"));
}

TEST_F(NvDfuDeviceTest, PictureWritesThatCannotBeMadeAreRefusedWithoutARun) {
    // Three devices whose pictures cannot become a block: model 21's stride of 256 is smaller than
    // a 512-byte picture, model 22 has no usable address, and noPicture lacks slot 7's image.
    const auto noPicture = device(20);
    paint(*noPicture);
    noPicture->pictures()[7]->setCvImage(nullptr);
    for (const auto& dev : {device(21), device(22), noPicture}) {
        if (dev != noPicture)
            paint(*dev);
        const auto error = NvError::failureOf(dev->writeImage());
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(*error == DfuDeviceHandleError::generateImageDataError);
    }
    EXPECT_TRUE(bed.state().runs.isEmpty());
    EXPECT_THAT(logged().filter("failed").size(), 3);

    // A failed run is another error.
    const auto dev = device(20);
    paint(*dev);
    // Once the checks pass, a download that exits with 74 gives writeImageError rather than
    // generateImageDataError.
    bed.setFault(Fault{"exit", "download", 74, 50, -1, 0});
    const auto error = NvError::failureOf(dev->writeImage());
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(*error == DfuDeviceHandleError::writeImageError);
}

TEST_F(NvDfuDeviceTest, AFailedSlotReadStopsTheReadAndKeepsTheSlotsBeforeIt) {
    const auto writer = device(20);
    paint(*writer);
    ASSERT_FALSE(NvError::failureOf(writer->writeImage()).has_value());

    // With this fault the read fails at slot 3: the error carries that index and the reading
    // device, slots 0 to 2 keep the data read before it, and slot 3 has none.
    bed.setFault(Fault{"exit", "upload", 74, 50, -1, 3});
    const auto reader = device(20);
    const auto error = NvError::failureOf(reader->readImage());
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(*error == DeviceCommuniteError::readImageError);
    EXPECT_EQ(error->index(), 3);
    EXPECT_EQ(error->device().get(), reader.get());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(reader->generateImageData(i), writer->generateImageData(i));
    EXPECT_FALSE(reader->generateImageData(3).has_value());
    EXPECT_EQ(logged().last(), "Read image from device failed");
}

TEST_F(NvDfuDeviceTest, TheParameterBlockRoundTripsWhole) {
    // A block as a device holds it: 2048 bytes, the tail carrying data of the device's own.
    Plinthkit::Bytes stored(2048);
    // The values i × 13 + 1 wrap at 256, so neighbouring bytes differ and a misplaced copy would
    // not match.
    for (std::size_t i = 0; i < stored.size(); ++i)
        stored[i] = std::uint8_t(i * 13 + 1);
    stored[4] = 0;
    auto s = bed.state();
    s.devices[0].memory.write(0x0803F800, QByteArray(reinterpret_cast<const char*>(stored.data()), 2048));
    bed.setState(s);

    const auto dev = device(20);
    const auto read = dev->readParas();
    ASSERT_FALSE(NvError::failureOf(read).has_value());
    const std::shared_ptr<Parameter> parameter = read.result();
    ASSERT_TRUE(parameter && parameter->data().has_value());
    // Changes one field before writing the whole parameter back.
    parameter->lcdLigth = 3;
    ASSERT_FALSE(NvError::failureOf(dev->writeParas(parameter)).has_value());

    const QByteArray back = bed.state().devices[0].memory.read(0x0803F800, 2048);
    EXPECT_EQ(Plinthkit::Bytes(back.begin(), back.end()), *parameter->data());
    // From byte 86 on, the block written back equals what the device held, so the tail the
    // parameter does not interpret goes through untouched.
    EXPECT_EQ(back.mid(86), QByteArray(reinterpret_cast<const char*>(stored.data()) + 86, 2048 - 86));
    // The read is run 0: it needs no listing and spans the whole 2048-byte block at para_add
    // 0x0803F800.
    EXPECT_THAT(bed.state().runs[0].arguments.mid(0, 6),
                ElementsAre("-p", "20-2", "-a", "0", "-s", "0x0803F800:2048"));
    EXPECT_THAT(logged(),
                ElementsAre("Start read parameter from device", "Read parameter from device success",
                            "Start write parameter to device", "Write parameter to device success"));
}

TEST_F(NvDfuDeviceTest, ParameterTransfersFailWithTheirOwnErrors) {
    // One byte short of a block.
    bed.setFault(Fault{"short", "upload", -1, -1, -1, 0});
    auto error = NvError::failureOf(device(20)->readParas());
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(*error == DfuDeviceHandleError::readParaError);
    EXPECT_EQ(error->detail(), "2047 bytes came back instead of 2048");

    // No address: nothing is run.
    const int runs = bed.state().runs.size();
    error = NvError::failureOf(device(1023)->readParas());
    ASSERT_TRUE(error && *error == DfuDeviceHandleError::readParaError);
    // A block of 2048 bytes of 1 makes a parameter to write without reading one first.
    const auto block = Parameter::fromBlock(Plinthkit::Bytes(2048, 1));
    ASSERT_TRUE(block.has_value());
    const auto parameter = std::make_shared<Parameter>(*block);
    error = NvError::failureOf(device(1023)->writeParas(parameter));
    ASSERT_TRUE(error && *error == DfuDeviceHandleError::writeParaError);
    EXPECT_EQ(bed.state().runs.size(), runs);

    bed.setFault(Fault{"crash", "download", -1, 20, -1, 0});
    error = NvError::failureOf(device(20)->writeParas(parameter));
    ASSERT_TRUE(error && *error == DfuDeviceHandleError::writeParaError);
    EXPECT_EQ(error->detail(), "dfu-util crashed");
    // Four failures are logged: the short read, the two refusals without an address and the
    // crashed write.
    EXPECT_EQ(logged().filter("failed").size(), 4);
}

TEST_F(NvDfuDeviceTest, AFlashReportsProgressAndFailsOnAnyOtherExitStatus) {
    const QByteArray image(40000, char(0x5A));
    // 40000 bytes of 0x5A at 0x08000000, in a file that carries 0x0d87, the same value as model
    // 54's listing ver.
    ASSERT_TRUE(bed.writeFirmware(dfuseFile(0x08000000, image, 0x0d87)));
    const auto rom = DfuUtils::parseDfuFile(fsPath(bed.firmwarePath()));
    ASSERT_TRUE(rom);
    auto s = bed.state();
    s.stepDelayMs = 2;
    bed.setState(s);

    const auto dev = device(54);
    std::vector<double> seen;
    ASSERT_FALSE(NvError::failureOf(dev->download(rom, [&](double p) { seen.push_back(p); })).has_value());
    EXPECT_EQ(bed.state().devices[0].memory.read(0x08000000, 40000), image);
    // Run 0 is the listing; the flash run gets the path that the parsed rom gives as binPath(1).
    EXPECT_EQ(bed.state().runs[1].arguments,
              QStringList({"-p", "20-2", "-D", QString::fromStdString(rom->romPath().binPath(1).string())}));
    EXPECT_GE(seen.size(), 4u);
    EXPECT_TRUE(logged().isEmpty()) << "a flash logs nothing";

    // The device resets away after a good flash and the tool reports it: still a failure.
    bed.setFault(Fault{"exit", "download", 1, 100, -1, 0});
    seen.clear();
    const auto error = NvError::failureOf(dev->download(rom, [&](double p) { seen.push_back(p); }));
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(*error == DfuDownloadError::downloadError);
    EXPECT_TRUE(error->detail().startsWith("dfu-util ended with exit status 1")) << error->what();
    EXPECT_FALSE(seen.empty());

    // Without the tool.
    QFile::remove(bed.resources() + "/dfu-util");
    // With the resource removed, the first run, the listing, cannot start, and the detail names
    // that step.
    const auto missing = NvError::failureOf(dev->download(rom));
    ASSERT_TRUE(missing && *missing == DfuDownloadError::downloadError);
    EXPECT_EQ(missing->detail(),
              "the device's flash layout could not be listed: dfu-util could not be started");
}

// From the file the user picks to the bytes in the device: the opener takes a DfuSe file, it matches the
// device in DFU mode, and after the flash the device's memory holds exactly the file's image.
TEST_F(NvDfuDeviceTest, AChosenDfuSeFileOpensMatchesAndEndsUpInTheDevice) {
    // 30000 zero bytes then text, so a tail that was dropped or shifted shows in the last bytes.
    const QByteArray image = QByteArray::fromStdString(std::string(30000, '\0')) + "the image's own bytes";
    ASSERT_TRUE(bed.writeFirmware(dfuseFile(0x08004000, image, 0x0d87)));

    // The general opener must recognise the DfuSe file, and isMatch must accept it for model 54's
    // device in DFU mode.
    const auto rom = DeviceUtils::parseRomFile(fsPath(bed.firmwarePath()));
    ASSERT_TRUE(rom);
    const auto dev = device(54);
    ASSERT_TRUE(rom->isMatch(*dev));
    ASSERT_EQ(NvError::failureOf(dev->download(rom)), std::nullopt);

    const auto memory = bed.state().devices[0].memory;
    EXPECT_EQ(memory.read(0x08004000, uint32_t(image.size())), image);
    // Nothing beside the image was written.
    EXPECT_EQ(memory.read(0x08004000 - 16, 16), QByteArray(16, char(0xFF)));
    EXPECT_EQ(memory.read(0x08004000 + uint32_t(image.size()), 16), QByteArray(16, char(0xFF)));
}

} // namespace
