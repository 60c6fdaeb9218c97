#pragma once

// A resource folder whose "dfu-util" is the stand-in (or another tool: the real one), a cache folder of
// its own and the stand-in's state file, all in one temporary folder that goes with the test bed.
// The tool's time-outs only end a run that a fault has hung, so they are shorter than the program's but
// generous (TestSupport::patient): a test of a hung tool brings its own short one.

#include "DfuSeFile.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "NvKit/Source/Utils/UsbUtils/DfuUtils.h"
#include "Patience.h"
#include "StandInState.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>
#include <signal.h>

namespace DfuTest {

using namespace std::chrono_literals;

inline std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(path.toStdString());
}

class DfuTestBed {
public:
    explicit DfuTestBed(bool withTool = true, const QString& tool = QStringLiteral(NOLVANE_DFU_STANDIN)) {
        QDir root(dir.path());
        root.mkpath("resources");
        root.mkpath("caches");
        if (withTool)
            useTool(tool);
        QFile::copy(QStringLiteral(NOLVANE_NVKIT_RESOURCES "/DevicesInfos.json"),
                    resources() + "/DevicesInfos.json");
        qputenv(DfuStandIn::stateVariable, statePath().toLocal8Bit());
    }
    ~DfuTestBed() { qunsetenv(DfuStandIn::stateVariable); }
    DfuTestBed(const DfuTestBed&) = delete;
    DfuTestBed& operator=(const DfuTestBed&) = delete;

    // Points the resource "dfu-util" at `tool`.
    void useTool(const QString& tool) const {
        QFile::remove(resources() + "/dfu-util");
        QFile::link(tool, resources() + "/dfu-util");
    }

    QString resources() const { return dir.path() + "/resources"; }
    QString workPath() const { return dir.path() + "/caches/work"; }
    QString statePath() const { return dir.path() + "/state.json"; }
    QString firmwarePath() const { return dir.path() + "/firmware.dfu"; }
    // Writes the file that a test flashes; false when it cannot.
    [[nodiscard]] bool writeFirmware(const QByteArray& bytes) const {
        QFile out(firmwarePath());
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    }

    DfuStandIn::State state() const {
        auto s = DfuStandIn::State::load(statePath());
        EXPECT_TRUE(s.has_value());
        return s.value_or(DfuStandIn::State{});
    }
    void setState(const DfuStandIn::State& s) const { ASSERT_TRUE(s.save(statePath())); }
    void addDevice(const DfuStandIn::Device& device) const {
        auto s = state();
        s.devices.push_back(device);
        setState(s);
    }
    void setFault(const DfuStandIn::Fault& fault) const {
        auto s = state();
        s.fault = fault;
        setState(s);
    }
    bool overlapped() const { return QFile::exists(DfuStandIn::overlapsPath(statePath())); }

    // Files other than the sub-folders left in the working folder (temporary transfer files).
    QStringList strayWorkFiles() const {
        return QDir(workPath()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    // Whether every process that the stand-in's runs recorded has ended.
    bool allRunsEnded() const {
        for (const auto& run : state().runs)
            if (::kill(pid_t(run.pid), 0) == 0)
                return false;
        return true;
    }

private:
    QTemporaryDir dir;
    const Plinthkit::Override<std::optional<std::filesystem::path>> resourcesFolder =
        NvKit::PathUtils::mainBundleOverride().overrideWith(fsPath(resources()));
    const Plinthkit::Override<std::optional<std::filesystem::path>> cachesFolder =
        NvKit::PathUtils::cachesFolderOverride().overrideWith(fsPath(dir.path() + "/caches"));
    const Plinthkit::Override<NvKit::DfuUtilsSettings> shortRuns = NvKit::DfuUtils::settings().overrideWith(
        {TestSupport::patient(30s), TestSupport::patient(30s), TestSupport::patient(30s)});
};

} // namespace DfuTest
