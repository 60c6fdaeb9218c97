// The program's DFU operations through the real dfu-util on an emulated DfuSe device with two alt
// settings, checked on the device's memory: listing through the registry, reads that give the device's
// bytes, writes that change their block and nothing else, a flash with progress, and devices that stall,
// fail to program or vanish in the middle of a run.
#include "../Registry/RegistryFixture.h"
#include "NvKit/Source/Manager/DeviceManager.h"
#include "NvKit/Source/Manager/StDfuDeviceManager.h"
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/ImageDrawUtils.h"
#include "NvUsbKit/Source/UsbMoniter/UsbMoniter.h"
#include "Patience.h"
#include "RealDfuBed.h"

#include <thread>

namespace DfuRealTest {
namespace {

using namespace std::chrono_literals;

std::uint32_t pictureLength(const NvDfuDevice& dev) {
    return std::uint32_t(dev.lcdSize().width() * dev.lcdSize().height() / 8);
}

// Gives every slot a picture made from bytes of its own; returns the block that writing them puts on the
// device: picture i at i * offset, zeros between.
Bytes paint(NvDfuDevice& dev, std::uint32_t seed) {
    const std::uint32_t length = pictureLength(dev);
    Bytes block;
    int i = 0;
    for (const auto& slot : dev.activePictures()) {
        const Bytes bytes = randomBytes(length, seed + std::uint32_t(i));
        slot->setCvImage(NvCvImage::fromImage(ImageDrawUtils::drawImage(bytes, dev.lcdSize())));
        if (i++ > 0)
            block.resize(block.size() + (dev.imgOffset() - length), 0);
        block.insert(block.end(), bytes.begin(), bytes.end());
    }
    return block;
}

// The pages the tool erased (DfuSe erase commands in block 0) that the block [address, address + length)
// does not fill: the bytes the program had to bring back.
int pagesErasedBeyond(const DfuSeDevice& dfu, const FlashLayout& layout, std::uint32_t address,
                      std::uint32_t length) {
    int count = 0;
    for (const Request& r : dfu.requests()) {
        if (r.setup.request != 1 || r.setup.value != 0 || r.data.size() != 5 || r.data[0] != 0x41)
            continue;
        const auto page = layout.pageAt(Plinthkit::getNum<std::uint32_t>(r.data, 1));
        if (page && (page->start < address || page->end() > std::uint64_t(address) + length))
            ++count;
    }
    return count;
}

struct LayoutCase {
    const char* name;
    FlashLayout layout;
    std::uint16_t bcdDevice;
};
void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

class DfuBlocks : public RealDfuTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(DfuBlocks, ReadsGiveTheDevicesBytesAndWritesChangeOnlyTheirBlock) {
    const LayoutCase& c = GetParam();
    plug(dfuSeSetup(c.layout, c.bcdDevice));
    const std::uint32_t size = flashSize(c.layout);
    device->preload(flashBase, randomBytes(size, 7));
    // The listing's first line is alt 1's: every transfer names alt 0 whatever line made the device.
    const auto dev = listed().front();
    ASSERT_TRUE(dev->describe().contains("alt=1"));
    const std::uint32_t para = *dev->paraAddress();
    const std::uint32_t img = *dev->imgAddress();
    device->preload(para, storedParameters());

    const auto read = dev->readParas();
    ASSERT_FALSE(NvError::failureOf(read).has_value());
    EXPECT_EQ(read.result()->data(), Parameter::fromBlock(storedParameters())->data());
    ASSERT_FALSE(NvError::failureOf(dev->readImage()).has_value());
    for (int i = 0; i < dev->pictureCount(); ++i)
        EXPECT_EQ(dev->generateImageData(i),
                  device->memory(img + std::uint32_t(i) * dev->imgOffset(), pictureLength(*dev)))
            << "slot " << i;

    Bytes expected = device->memory(flashBase, size);
    const std::shared_ptr<Parameter> parameter = read.result();
    parameter->lcdLigth = std::uint16_t(parameter->lcdLigth + 1);
    device->clearRequests();
    ASSERT_FALSE(NvError::failureOf(dev->writeParas(parameter)).has_value());
    const Bytes block = *parameter->data();
    std::copy(block.begin(), block.end(), expected.begin() + (para - flashBase));
    Bytes actual = device->memory(flashBase, size);
    EXPECT_TRUE(actual == expected) << firstDifference(actual, expected, flashBase);
    const int paraPages = pagesErasedBeyond(*device, c.layout, para, std::uint32_t(block.size()));

    const Bytes pictures = paint(*dev, 100);
    device->clearRequests();
    ASSERT_FALSE(NvError::failureOf(dev->writeImage()).has_value());
    std::copy(pictures.begin(), pictures.end(), expected.begin() + (img - flashBase));
    actual = device->memory(flashBase, size);
    EXPECT_TRUE(actual == expected) << firstDifference(actual, expected, flashBase);
    // The tool did erase bytes beyond the picture block (and, on large sectors, beyond the parameters):
    // what kept them is the program.
    EXPECT_GT(pagesErasedBeyond(*device, c.layout, img, std::uint32_t(pictures.size())), 0);
    EXPECT_EQ(paraPages > 0, c.layout.pageAt(para)->size > block.size());
}

INSTANTIATE_TEST_SUITE_P(Layouts, DfuBlocks,
                         testing::Values(LayoutCase{"Pages2K", pages2K(), 0x0d87},
                                         LayoutCase{"SharedSector", sectors(), 0x2200}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RealDfuTest, AFlashWritesTheImageAndReportsEachPhase) {
    plug(dfuSeSetup(pages2K()));
    const Bytes image = randomBytes(20000, 3);
    ASSERT_TRUE(bed.writeFirmware(DfuTest::dfuseFile(
        flashBase, QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size())))));
    const auto rom = DfuUtils::parseDfuFile(DfuTest::fsPath(bed.firmwarePath()));
    ASSERT_TRUE(rom);

    std::vector<double> seen;
    const auto dev = listed().front();
    ASSERT_FALSE(NvError::failureOf(dev->download(rom, [&](double p) { seen.push_back(p); })).has_value());
    EXPECT_EQ(device->memory(flashBase, std::uint32_t(image.size())), image);

    // Erase rises to 100, then Download rises again; chunks of output may merge, so not every step shows.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), 0.0);
    const auto drop = std::adjacent_find(seen.begin(), seen.end(), [](double a, double b) { return b < a; });
    EXPECT_TRUE(std::is_sorted(seen.begin(), drop == seen.end() ? drop : drop + 1));
    if (drop != seen.end()) {
        EXPECT_TRUE(std::is_sorted(drop + 1, seen.end()));
    }
    for (double p : seen)
        EXPECT_TRUE(p >= 0 && p <= 100 && p == std::floor(p)) << p;
}

template <typename Condition> bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + TestSupport::patient(20s);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

TEST_F(RealDfuTest, ADeviceWithTwoAltSettingsIsListedOnceAndItsOperationsWork) {
    RegistryTest::emptyRegistry();
    const auto quickListings = StDfuDeviceManager::settings().overrideWith({5, 20ms});
    RegistryTest::takeLogs();
    DeviceManager::defaultManager();

    plug(dfuSeSetup(pages2K()));
    device->preload(0x0803F800, storedParameters());
    ASSERT_TRUE(eventually([] { return !NvDeviceList::devices().empty(); }));
    // Each of the events of one plug lists both alt settings again; none of them adds a second device.
    StDfuDeviceManager::defaultManager().refreashStDfuDevice(true);
    StDfuDeviceManager::defaultManager().waitForListings();
    ASSERT_EQ(listed().size(), 2u);
    ASSERT_EQ(NvDeviceList::devices().size(), 1u);
    const auto current = std::dynamic_pointer_cast<NvDfuDevice>(NvDeviceList::currentDevice());
    ASSERT_TRUE(current);
    EXPECT_TRUE(current->describe().contains("alt=0, name=\"@Internal Flash"))
        << current->describe().toStdString();
    EXPECT_EQ(current->path(), "1-5");
    EXPECT_EQ(current->modelName(), "Lumen 60");
    const auto read = current->readParas();
    ASSERT_FALSE(NvError::failureOf(read).has_value());
    EXPECT_EQ(read.result()->data(), Parameter::fromBlock(storedParameters())->data());
    EXPECT_EQ(RegistryTest::takeLogs().filter("Found device"), QStringList{"Found device: Lumen 60"});

    bus.unplug(busId);
    EXPECT_TRUE(eventually([] { return NvDeviceList::devices().empty(); }));
    NvUsbKit::UsbMoniter::stopMoniter();
    StDfuDeviceManager::defaultManager().waitForListings();
    EXPECT_EQ(RegistryTest::takeLogs().filter("device: "), QStringList{"Remove device: Lumen 60"});
    RegistryTest::emptyRegistry();
}

// A device that stalls, fails to program or vanishes: the operation fails with its own error, the tool
// ends by itself, and the next run works (after a replug for a device that went).
enum class Operation { readParas, writeParas, readImage, writeImage, flash };

struct FaultCase {
    const char* name;
    Operation operation;
    Fault fault;
    NvError error;
    std::optional<int> slot = std::nullopt; // the slot a failed picture read names
    bool writesNothing = false;
};
void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class DfuFaults : public RealDfuTest, public testing::WithParamInterface<FaultCase> {
protected:
    std::optional<NvError> perform(NvDfuDevice& dev, Operation operation) {
        switch (operation) {
        case Operation::readParas:
            return NvError::failureOf(dev.readParas());
        case Operation::writeParas:
            return NvError::failureOf(
                dev.writeParas(std::make_shared<Parameter>(*Parameter::fromBlock(storedParameters()))));
        case Operation::readImage:
            return NvError::failureOf(dev.readImage());
        case Operation::writeImage:
            paint(dev, 40);
            return NvError::failureOf(dev.writeImage());
        case Operation::flash: {
            QFile out(bed.firmwarePath());
            out.open(QIODevice::WriteOnly);
            out.write(DfuTest::dfuseFile(flashBase, QByteArray(12000, char(0x3C))));
            out.close();
            return NvError::failureOf(
                dev.download(DfuUtils::parseDfuFile(DfuTest::fsPath(bed.firmwarePath()))));
        }
        }
        return std::nullopt;
    }
};

TEST_P(DfuFaults, EndTheOperationWithItsErrorAndTheNextRunWorks) {
    const FaultCase& c = GetParam();
    plug(dfuSeSetup(pages2K()));
    device->preload(flashBase, randomBytes(flashSize(pages2K()), 11));
    device->preload(0x0803F800, storedParameters());
    const Bytes before = device->memory(flashBase, flashSize(pages2K()));
    const auto dev = listed().front();
    device->inject(c.fault);

    const auto error = perform(*dev, c.operation);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(*error == c.error) << error->what();
    EXPECT_EQ(error->index(), c.slot);
    if (c.writesNothing) {
        const Bytes after = device->memory(flashBase, flashSize(pages2K()));
        EXPECT_TRUE(after == before) << firstDifference(after, before, flashBase);
    }
    EXPECT_TRUE(DfuUtils::locker().try_lock()) << "a run still holds the tool's lock";
    DfuUtils::locker().unlock();

    if (c.fault.kind == Fault::Kind::unplug) {
        ASSERT_TRUE(device->vanished());
        EXPECT_TRUE(listed().empty());
        replug();
    }
    EXPECT_FALSE(perform(*dev, c.operation).has_value());
}

constexpr std::uint32_t pictures54 = 0x0803A000;
constexpr std::uint32_t parameters54 = 0x0803F800;

INSTANTIATE_TEST_SUITE_P(
    Faults, DfuFaults,
    testing::Values(FaultCase{"StalledParameterRead",
                              Operation::readParas,
                              {Fault::Kind::stallRead, parameters54},
                              DfuDeviceHandleError::readParaError},
                    FaultCase{"StalledPictureRead",
                              Operation::readImage,
                              {Fault::Kind::stallRead, pictures54 + 3 * 1024},
                              DeviceCommuniteError::readImageError,
                              3},
                    FaultCase{"ProgrammingErrorInTheParameters",
                              Operation::writeParas,
                              {Fault::Kind::programError, parameters54 + 100},
                              DfuDeviceHandleError::writeParaError},
                    FaultCase{"ProgrammingErrorInThePictures",
                              Operation::writeImage,
                              {Fault::Kind::programError, pictures54 + 4096},
                              DfuDeviceHandleError::writeImageError},
                    // The pages around the picture block cannot be read: nothing is erased or written.
                    FaultCase{"StalledReadOfThePagesAroundAWrite",
                              Operation::writeImage,
                              {Fault::Kind::stallRead, 0x0803C800},
                              DfuDeviceHandleError::writeImageError,
                              std::nullopt,
                              true},
                    FaultCase{"UnpluggedDuringAPictureRead",
                              Operation::readImage,
                              {Fault::Kind::unplug, pictures54 + 5 * 1024},
                              DeviceCommuniteError::readImageError,
                              5},
                    FaultCase{"UnpluggedDuringAParameterWrite",
                              Operation::writeParas,
                              {Fault::Kind::unplug, parameters54},
                              DfuDeviceHandleError::writeParaError},
                    FaultCase{"UnpluggedDuringAFlash",
                              Operation::flash,
                              {Fault::Kind::unplug, flashBase + 6144},
                              DfuDownloadError::downloadError}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace DfuRealTest
