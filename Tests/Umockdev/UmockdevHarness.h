#pragma once

// A mock USB bus for end-to-end tests: a umockdev test bed with HID devices whose hidraw nodes are served by
// this process, so the real hidapi and the real libudev monitors run against them, and DFU devices whose
// usbfs nodes are served by emulated DfuSe devices, so the real dfu-util (a child process, which inherits
// the preload) drives them through libusb.
//
// The process must run with the umockdev preload library (see `reexecUnderPreload`) and must create the
// test bed (`UmockdevHarness::shared()`) before anything opens a udev monitor or calls hidapi: a monitor
// made earlier never sees the mock devices. Each test bed leaves a few descriptors behind, so a program
// keeps one for its whole life.

#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Emulator {
class DeviceEmulator;
}
namespace DfuEmulator {
class DfuSeDevice;
}

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace NolvaneTest {

// Answers one write to the node (a 64-byte report whose report number 0 is already dropped, or a frame as
// written) with the input reports to send back, in order; none for a device that stays silent. Runs on the
// device's serving thread.
using Responder = std::function<std::vector<Plinthkit::Bytes>(Plinthkit::ByteView request)>;

// A HID device as it appears on the bus.
struct MockHidDevice {
    std::string port = "1-4"; // the USB port chain; its interface is port + ":1.0"
    int hidrawNumber = 0;     // the node is /dev/hidraw<number>
    std::uint16_t vid = 0x0483;
    std::uint16_t pid = 0x5750;
    std::string serial = "NV0001";
    std::string manufacturer = "Nolvane Test";
    std::string product = "Mock HID";
};

// A plain USB device without HID function (a device in DFU mode).
struct MockUsbDevice {
    std::string port = "1-5";
    std::uint16_t vid = 0x0483;
    std::uint16_t pid = 0xDF11;
    std::string serial = "DFU0001";
    std::string manufacturer = "Nolvane Test";
    std::string product = "Mock DFU";
};

// A device in DFU mode that the real dfu-util can drive: its usbfs node is served by an emulated DfuSe
// device (UsbfsServer), its sysfs entry carries the device's descriptors.
struct MockDfuDevice {
    std::string port = "1-5";
    int busnum = 1;
};

class UsbfsServer;

class UmockdevHarness {
public:
    using DeviceId = int;

    // Runs the program again with the umockdev preload library unless it already runs with it. Returns
    // only in the process that has it (true), or when re-executing failed (false). Call it first in main().
    static bool reexecUnderPreload(char** argv);
    // What a main() that owns the mock bus does first: re-executes under the preload library, ignores the
    // hang-up that a served node's pty can send, and makes the test bed. False (with a message on standard
    // error) when that fails.
    static bool setUpProcess(char** argv);

    // The test bed of this process, made on the first call.
    static UmockdevHarness& shared();
    // Unplugs everything and removes the test bed's folder; for the end of main(), after the last test.
    static void release();

    // Plugs a HID device in and serves its node with `responder` until it is unplugged.
    DeviceId plugHid(const MockHidDevice& device, Responder responder);
    DeviceId plugUsb(const MockUsbDevice& device);
    // Plugs `device` in (powered up afresh) with a new device number. When it vanishes by itself in the
    // middle of a transfer it is unplugged at once, as a device that resets away or is pulled out.
    DeviceId plugDfu(const MockDfuDevice& bus, std::shared_ptr<DfuEmulator::DfuSeDevice> device);

    // Takes a device off the bus as the kernel does: its node hangs up at once (a read or write in progress
    // fails), then the remove events go out, children first.
    void unplug(DeviceId id);
    void unplugAll();

    // The name the program gives a plugged HID device (its USB interface), and its current node (for a DFU
    // device its usbfs node, which carries the device number).
    std::string stableKey(DeviceId id) const;
    std::string node(DeviceId id) const;

    // A responder that sends every request back as the reply, padded to a 64-byte report.
    static Responder echo();
    // A responder that lets the device emulator answer. Only its replies travel: a reset or a vanishing
    // device is the test's to act out with unplug and plug.
    static Responder emulating(std::shared_ptr<Emulator::DeviceEmulator> device);

    UmockdevHarness(const UmockdevHarness&) = delete;
    UmockdevHarness& operator=(const UmockdevHarness&) = delete;

private:
    UmockdevHarness();
    ~UmockdevHarness();

    struct Plugged;
    void attachIoctl(const std::string& node, UMockdevIoctlBase* handler);

    UMockdevTestbed* testbed = nullptr;
    UMockdevIoctlBase* ioctlHandler = nullptr;
    std::unique_ptr<UsbfsServer> usbfs;
    // Guards the plugged devices: a DFU device that vanishes is unplugged from the test bed's thread.
    mutable std::mutex busLock;
    std::string root;
    std::set<std::string> ioctlNodes;
    std::map<DeviceId, std::unique_ptr<Plugged>> plugged;
    DeviceId lastId = 0;
    int hidCount = 0;
};

} // namespace NolvaneTest
