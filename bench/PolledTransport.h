#pragma once

// Before every request the HID layer drains input reports that are already waiting: a read with no
// time-out. On a real link hidapi answers it with a poll() of the hidraw node; the in-process emulator
// answers it from memory. This transport wraps the emulator's and makes every such read poll an idle file
// descriptor first, so the per-exchange figures count the system call that a real link pays.

#include "NvUsbKit/Source/Hid/Utils/HidTransport.h"

#include <memory>
#include <poll.h>
#include <unistd.h>

namespace BenchSupport {

// Installs itself, while it lives, over `inner`, the transport in use (the emulator's bus).
class PolledTransport {
public:
    explicit PolledTransport(NvUsbKit::HidTransport&)
        : polled(std::make_shared<Polled>(NvUsbKit::HidTransport::current()))
        , installed(NvUsbKit::HidTransport::replacement().overrideWith(polled)) {}
    PolledTransport(const PolledTransport&) = delete;
    PolledTransport& operator=(const PolledTransport&) = delete;

private:
    // What the seam holds: it keeps the transport it wraps and its idle descriptor for as long as a
    // caller holds it.
    class Polled final : public NvUsbKit::HidTransport {
    public:
        explicit Polled(std::shared_ptr<NvUsbKit::HidTransport> inner)
            : inner(std::move(inner)) {
            if (::pipe(idle) != 0) {
                idle[0] = idle[1] = -1;
            }
        }
        ~Polled() override {
            ::close(idle[0]);
            ::close(idle[1]);
        }
        Polled(const Polled&) = delete;
        Polled& operator=(const Polled&) = delete;

        std::vector<NvUsbKit::HidDeviceInfo> enumerate(std::uint16_t vid, std::uint16_t pid) override {
            return inner->enumerate(vid, pid);
        }

        NvUsbKit::HidHandlePtr open(const std::string& path) override {
            auto handle = inner->open(path);
            return handle == nullptr ? nullptr : std::make_shared<Handle>(std::move(handle), idle[0]);
        }

    private:
        std::shared_ptr<NvUsbKit::HidTransport> inner;
        int idle[2];
    };

    class Handle final : public NvUsbKit::HidHandle {
    public:
        Handle(NvUsbKit::HidHandlePtr inner, int idle)
            : inner(std::move(inner))
            , idle(idle) {}

        bool write(Plinthkit::ByteView report) override { return inner->write(report); }

        std::optional<Plinthkit::Bytes> read(std::size_t maxLength, int timeoutMs) override {
            if (timeoutMs == 0) {
                pollfd waiting{idle, POLLIN, 0};
                ::poll(&waiting, 1, 0);
            }
            return inner->read(maxLength, timeoutMs);
        }

    private:
        NvUsbKit::HidHandlePtr inner;
        int idle;
    };

    std::shared_ptr<Polled> polled;
    Plinthkit::Override<std::shared_ptr<NvUsbKit::HidTransport>> installed;
};

} // namespace BenchSupport
