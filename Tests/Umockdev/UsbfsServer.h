#pragma once

// Serves the usbfs nodes (/dev/bus/usb/BBB/DDD) of emulated DFU devices to libusb, so the unchanged
// dfu-util drives them. It answers the ioctls libusb sends: GET_CAPABILITIES, CLAIMINTERFACE,
// RELEASEINTERFACE, SETINTERFACE, SETCONFIGURATION, SUBMITURB and REAPURBNDELAY. Every transfer is a
// control URB on endpoint 0; it is answered inside SUBMITURB by the device and its client address queued
// for the next reap (EAGAIN while none is queued). The URB's status and actual length are written back;
// a stalled transfer ends with -EPIPE.
//
// A device that vanishes ends the URB in flight with -ESHUTDOWN and every later ioctl with ENODEV, but
// reaps are still answered: a tool whose reap failed too would wait for ever. The ioctls run on the test
// bed's own thread.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace DfuEmulator {
class DfuSeDevice;
}

namespace NolvaneTest {

class UsbfsServer {
public:
    UsbfsServer();
    ~UsbfsServer();
    UsbfsServer(const UsbfsServer&) = delete;
    UsbfsServer& operator=(const UsbfsServer&) = delete;

    // The handler to attach to every node this server serves.
    UMockdevIoctlBase* handler() const { return ioctlHandler; }

    // Serves `device` on `node` from now on; `onVanish` runs (on the test bed's thread) when the device
    // vanishes by itself in the middle of a transfer.
    void serve(const std::string& node, std::shared_ptr<DfuEmulator::DfuSeDevice> device,
               std::function<void()> onVanish);
    // The device is pulled out: the node fails as a vanished device does.
    void hangUp(const std::string& node);

private:
    struct Node {
        std::shared_ptr<DfuEmulator::DfuSeDevice> device;
        std::function<void()> onVanish;
        std::deque<unsigned long> reapable; // client addresses of completed URBs
        bool gone = false;
    };

    static int handle(UMockdevIoctlBase* base, UMockdevIoctlClient* client, void* self);
    static void connected(UMockdevIoctlBase* base, UMockdevIoctlClient* client, void* self);
    bool answer(UMockdevIoctlClient* client, std::function<void()>& vanished);
    void submit(UMockdevIoctlClient* client, Node& node, std::function<void()>& vanished);

    UMockdevIoctlBase* ioctlHandler = nullptr;
    std::mutex mutex;
    std::map<std::string, Node> nodes;
};

} // namespace NolvaneTest
