// A DfuSe file goes to the device only whole: the flash of each file of the table through the program's
// device against Debian's dfu-util and the emulated device, checked on the device's flash, its option
// bytes (which no file may change) and what the failure says. And the tool's own words for what it passed
// over, which end a run with status 0.
#include "../Dfu/DfuSeFileCases.h"
#include "NvKit/Source/Model/NvError.h"
#include "RealDfuBed.h"

namespace DfuRealTest {
namespace {

using DfuTest::DfuSeFileCase;

// Whether a DFU download request (data or a DfuSe command) reached the device.
bool downloadSent(const DfuSeDevice& dfu) {
    const auto requests = dfu.requests();
    return std::any_of(requests.begin(), requests.end(), [](const Request& r) {
        return (r.setup.requestType & 0x60) == 0x20 && r.setup.request == 1;
    });
}

class DfuSeFlash : public RealDfuTest, public testing::WithParamInterface<DfuSeFileCase> {
protected:
    void SetUp() override {
        plug(dfuSeSetup(pages2K()));
        device->preload(flashBase, randomBytes(flashSize(pages2K()), 17));
        before = device->memory(flashBase, flashSize(pages2K()));
        optionBytesBefore = device->memory(optionBytesBase, optionBytesSize);
        device->clearRequests();
    }

    // The device as the registry makes it: from its alt 0 line.
    std::shared_ptr<NvDfuDevice> alt0() const {
        for (const auto& dev : listed())
            if (DfuUtils::altSetting(dev->describe()) == 0)
                return dev;
        return nullptr;
    }

    Bytes before;
    Bytes optionBytesBefore;
};

TEST_P(DfuSeFlash, GoesInWholeOrNotAtAll) {
    const DfuSeFileCase& c = GetParam();
    ASSERT_TRUE(bed.writeFirmware(c.file));
    // Every file of the table opens: only the flash reads it whole.
    const auto rom = DfuUtils::parseDfuFile(DfuTest::fsPath(bed.firmwarePath()));
    ASSERT_TRUE(rom);
    const auto dev = alt0();
    ASSERT_TRUE(dev);

    const auto error = NvError::failureOf(dev->download(rom));
    Bytes expected = before;
    if (c.refusal.isEmpty()) {
        EXPECT_FALSE(error.has_value()) << error->what();
        std::copy(c.image.begin(), c.image.end(), expected.begin() + (c.address - flashBase));
    } else {
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(*error == DfuDownloadError::downloadError);
        EXPECT_TRUE(error->detail().contains(QString::fromUtf8(c.refusal))) << error->what();
        EXPECT_FALSE(downloadSent(*device)) << "the device was told to erase or write";
    }
    const Bytes after = device->memory(flashBase, flashSize(pages2K()));
    EXPECT_TRUE(after == expected) << firstDifference(after, expected, flashBase);
    EXPECT_EQ(device->memory(optionBytesBase, optionBytesSize), optionBytesBefore)
        << "the option bytes were written";
}

INSTANTIATE_TEST_SUITE_P(Files, DfuSeFlash, testing::ValuesIn(DfuTest::dfuSeFileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The tool passes over a target for an alt setting the device lacks, and over bytes no element takes, with
// exit status 0; only its warnings tell. The run fails on them.
TEST_F(RealDfuTest, TheToolsWordsForWhatItPassedOverFailTheRun) {
    plug(dfuSeSetup(pages2K()));
    const QByteArray image(4096, char(0x3C));
    DfuTest::DfuSeParts missingAlt;
    missingAlt.targets = {{9, {{flashBase, image}}}};
    DfuTest::DfuSeParts noElements;
    noElements.targets = {{0, {{flashBase, image}}, std::nullopt, 0xFFFFFFFF}};
    const std::pair<DfuTest::DfuSeParts, QString> cases[] = {
        {missingAlt, "dfu-util did not write the whole file: No alternate setting 9 (skipping elements)"},
        {noElements, "dfu-util did not write the whole file: 4104 bytes leftover"},
    };
    const Bytes before = device->memory(flashBase, 4096);
    for (const auto& [parts, said] : cases) {
        ASSERT_TRUE(bed.writeFirmware(parts.build()));
        const DfuRunResult run = DfuUtils::run({"-p", "1-5", "-D", bed.firmwarePath()}, 20s);
        EXPECT_TRUE(run.succeeded()) << run.describe().toStdString();
        EXPECT_EQ(DfuUtils::flashShortfall(run), said);
        EXPECT_EQ(device->memory(flashBase, 4096), before);
    }
    // A whole flash says nothing of the kind.
    ASSERT_TRUE(bed.writeFirmware(DfuTest::dfuseFile(flashBase, image)));
    const DfuRunResult run = DfuUtils::run({"-p", "1-5", "-D", bed.firmwarePath()}, 20s);
    EXPECT_TRUE(run.succeeded());
    EXPECT_EQ(DfuUtils::flashShortfall(run), std::nullopt);
}

} // namespace
} // namespace DfuRealTest
