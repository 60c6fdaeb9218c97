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

class PolledTransport final : public NvUsbKit::HidTransport {
public:
    // Installs itself over `inner`, the current transport; destroying it puts `inner` back.
    explicit PolledTransport(NvUsbKit::HidTransport& inner)
        : inner(inner) {
        if (::pipe(idle) != 0) {
            idle[0] = idle[1] = -1;
        }
        NvUsbKit::HidTransport::setCurrent(this);
    }
    ~PolledTransport() override {
        NvUsbKit::HidTransport::setCurrent(&inner);
        ::close(idle[0]);
        ::close(idle[1]);
    }
    PolledTransport(const PolledTransport&) = delete;
    PolledTransport& operator=(const PolledTransport&) = delete;

    std::vector<NvUsbKit::HidDeviceInfo> enumerate(std::uint16_t vid, std::uint16_t pid) override {
        return inner.enumerate(vid, pid);
    }

    NvUsbKit::HidHandlePtr open(const std::string& path) override {
        auto handle = inner.open(path);
        return handle == nullptr ? nullptr : std::make_shared<Handle>(std::move(handle), idle[0]);
    }

private:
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

    NvUsbKit::HidTransport& inner;
    int idle[2];
};

} // namespace BenchSupport
