#pragma once

// A device whose operations fail with something other than the device layer's own error: what no real
// operation gives a page today, and what a page must still end its run on. It is a device in DFU mode of
// model 54 (what a DfuSe file of the tests fits) with the parameter functions only, at a path of its own;
// the operations it is not told to fail succeed (its parameter read gives a record, so a write can follow).

#include "NvKit/Source/Model/Customize/Parameter.h"
#include "NvKit/Source/Model/Device/NvDfuDevice.h"

#include <functional>
#include <memory>
#include <set>
#include <utility>

namespace AppTest {

class FailingDevice : public NvKit::NvDfuDevice {
public:
    enum class Operation { download, readParas, writeParas };

    // `fail` throws; it runs on the device's worker, as a device operation's body does.
    FailingDevice(std::set<Operation> failing, std::function<void()> fail)
        : NvDfuDevice(54, QStringLiteral("20-9"), QStringLiteral("FAILING"),
                      QStringLiteral("a device that fails on request"), QStringLiteral("9"), functions())
        , failing(std::move(failing))
        , fail(std::move(fail)) {}

    QFuture<void> download(std::shared_ptr<const NvKit::IRomFile>, Progress) override {
        return perform([this] { failIf(Operation::download); });
    }
    QFuture<std::shared_ptr<NvKit::Parameter>> readParas() override {
        return perform([this] {
            failIf(Operation::readParas);
            return std::make_shared<NvKit::Parameter>(
                *NvKit::Parameter::fromBlock(Plinthkit::Bytes(NvKit::Parameter::newBlockLength)));
        });
    }
    QFuture<void> writeParas(std::shared_ptr<const NvKit::Parameter>) override {
        return perform([this] { failIf(Operation::writeParas); });
    }

private:
    static NvKit::NvDeviceFunction functions() {
        NvKit::NvDeviceFunction parametersOnly;
        parametersOnly.tcrParameter = true;
        parametersOnly.powerParameter = true;
        return parametersOnly;
    }
    void failIf(Operation operation) const {
        if (failing.contains(operation)) {
            fail();
        }
    }

    const std::set<Operation> failing;
    const std::function<void()> fail;
};

} // namespace AppTest
