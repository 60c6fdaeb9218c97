#include "UmockdevHarness.h"

#include "DfuEmulator/DfuSeDevice.h"
#include "Emulator/DeviceEmulator.h"
#include "UsbfsServer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <thread>
#include <umockdev.h>
#include <unistd.h>

namespace NolvaneTest {
namespace {

constexpr std::size_t reportSize = 64;
constexpr unsigned hidrawMajor = 241;

// A vendor-defined collection with one 64-byte input and one 64-byte output report and no report ids, as
// the device declares it.
constexpr std::array<std::uint8_t, 34> reportDescriptor{
    0x06, 0x00, 0xFF,       // usage page (vendor)
    0x09, 0x01, 0xA1, 0x01, // usage 1, application collection
    0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02, // 64 input bytes
    0x09, 0x03, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02, // 64 output bytes
    0xC0};

// hidapi looks an open node up in udev by the device number that fstat() gives. A served node is a pty,
// whose number udev does not know; umockdev maps it only for stat(), so fstat() is mapped here.
std::mutex fstatLock;
std::map<dev_t, dev_t>& fstatMap() {
    static std::map<dev_t, dev_t> map;
    return map;
}

std::string hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

std::string ownedText(gchar* text) {
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

gboolean answerIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
    const auto request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    GError* error = nullptr;
    if (request == HIDIOCGRDESCSIZE) {
        UMockdevIoctlData* size = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), &error);
        if (size == nullptr) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        int value = static_cast<int>(reportDescriptor.size());
        umockdev_ioctl_data_update(size, 0, reinterpret_cast<guint8*>(&value), sizeof value);
        umockdev_ioctl_data_unref(size);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    if (request == HIDIOCGRDESC) {
        UMockdevIoctlData* desc =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), &error);
        if (desc == nullptr) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        hidraw_report_descriptor value{};
        value.size = reportDescriptor.size();
        std::memcpy(value.value, reportDescriptor.data(), reportDescriptor.size());
        umockdev_ioctl_data_update(desc, 0, reinterpret_cast<guint8*>(&value), sizeof value);
        umockdev_ioctl_data_unref(desc);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    // Anything else fails as on a device that does not know the request.
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
    return TRUE;
}

void writeAll(int fd, const Plinthkit::Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

struct UmockdevHarness::Plugged {
    std::vector<std::string> syspaths; // parents first
    std::string key;
    std::string usbfsNode; // a DFU device's /dev/bus/usb/BBB/DDD
    std::string node;      // as the program sees it: /dev/hidrawN
    std::string nodeLink;  // in the test bed
    std::string ptymapLink;
    int master = -1;
    int slave = -1;
    int stop[2] = {-1, -1};
    dev_t ptyDevice = 0;
    Responder responder;
    std::thread server;

    // Reads the requests off the pty, which is a byte stream: one write is cut out again as a hidapi
    // report (the report number 0, then 64 bytes; the number is dropped, as the kernel would) or as one
    // frame (start byte 0x7E, then LEN: the frame is LEN + 7 bytes, at most a report). Bytes that fit
    // neither are taken as one write of whatever arrived.
    static std::size_t requestLength(const Plinthkit::Bytes& pending) {
        if (pending[0] == 0x00) {
            return reportSize + 1;
        }
        if (pending[0] == 0x7E && pending.size() >= 2) {
            return std::min<std::size_t>(pending[1] + 7U, reportSize);
        }
        return pending[0] == 0x7E ? 2 : pending.size();
    }

    void serve() {
        pthread_setname_np(pthread_self(), "MockHid.serve");
        Plinthkit::Bytes pending;
        std::array<std::uint8_t, 512> chunk{};
        for (;;) {
            pollfd fds[2] = {{master, POLLIN, 0}, {stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
            const ssize_t n = ::read(master, chunk.data(), chunk.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            pending.insert(pending.end(), chunk.begin(), chunk.begin() + n);
            while (!pending.empty() && pending.size() >= requestLength(pending)) {
                const std::size_t length = requestLength(pending);
                const std::size_t skip = pending[0] == 0x00 ? 1 : 0;
                const Plinthkit::Bytes request(pending.begin() + static_cast<std::ptrdiff_t>(skip),
                                               pending.begin() + static_cast<std::ptrdiff_t>(length));
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
                for (const auto& reply : responder(request)) {
                    writeAll(master, reply);
                }
            }
        }
    }
};

bool UmockdevHarness::setUpProcess(char** argv) {
    if (!reexecUnderPreload(argv)) {
        return false;
    }
    // A served node is a pty, which can become the controlling terminal; its hang-up must not end the
    // process.
    std::signal(SIGHUP, SIG_IGN);
    try {
        shared();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cannot make the umockdev test bed: %s\n", error.what());
        return false;
    }
    return true;
}

bool UmockdevHarness::reexecUnderPreload(char** argv) {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr) {
        return true;
    }
    std::string value = "libumockdev-preload.so.0";
    if (preload != nullptr && *preload != 0) {
        value += ":" + std::string(preload);
    }
    setenv("LD_PRELOAD", value.c_str(), 1);
    // The preload library comes before the sanitizer runtime in the load order; that is harmless here.
    std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    if (asan.find("verify_asan_link_order") == std::string::npos) {
        asan += (asan.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
    }
#ifdef NOLVANE_UMOCKDEV_TSAN_SUPPRESSIONS
    std::string tsan = std::getenv("TSAN_OPTIONS") != nullptr ? std::getenv("TSAN_OPTIONS") : "";
    if (tsan.find("suppressions") == std::string::npos) {
        tsan += (tsan.empty() ? "" : ":") + std::string("suppressions=" NOLVANE_UMOCKDEV_TSAN_SUPPRESSIONS);
        setenv("TSAN_OPTIONS", tsan.c_str(), 1);
    }
#endif
    execv("/proc/self/exe", argv);
    std::perror("re-executing under the umockdev preload");
    return false;
}

namespace {
UmockdevHarness* sharedHarness = nullptr;
}

UmockdevHarness& UmockdevHarness::shared() {
    if (sharedHarness == nullptr) {
        sharedHarness = new UmockdevHarness;
    }
    return *sharedHarness;
}

void UmockdevHarness::release() {
    delete sharedHarness;
    sharedHarness = nullptr;
}

UmockdevHarness::UmockdevHarness() {
    testbed = umockdev_testbed_new();
    if (!umockdev_in_mock_environment()) {
        throw std::runtime_error("the umockdev preload library is not loaded");
    }
    root = ownedText(umockdev_testbed_get_root_dir(testbed));
    ioctlHandler = umockdev_ioctl_base_new();
    g_signal_connect(ioctlHandler, "handle-ioctl", G_CALLBACK(answerIoctl), nullptr);
    usbfs = std::make_unique<UsbfsServer>();
    g_mkdir_with_parents((root + "/dev/.ptymap").c_str(), 0755);
    // libusb wants the usbfs folder even on a bus without devices; without one in the test bed it would
    // look at the machine's own.
    g_mkdir_with_parents((root + "/dev/bus/usb").c_str(), 0755);
}

UmockdevHarness::~UmockdevHarness() {
    unplugAll();
    g_object_unref(ioctlHandler);
    usbfs.reset();
    g_object_unref(testbed);
}

void UmockdevHarness::attachIoctl(const std::string& node, UMockdevIoctlBase* handler) {
    // hidapi asks for the report descriptor size when it opens a node; the handler must be in place first.
    // It stays attached for later devices on the same node.
    if (ioctlNodes.count(node) != 0) {
        return;
    }
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, node.c_str(), handler, &error)) {
        const std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("cannot attach the ioctl handler to " + node + ": " + message);
    }
    ioctlNodes.insert(node);
}

UmockdevHarness::DeviceId UmockdevHarness::plugHid(const MockHidDevice& device, Responder responder) {
    std::lock_guard bus(busLock);
    auto entry = std::make_unique<Plugged>();
    const std::string name = "hidraw" + std::to_string(device.hidrawNumber);
    entry->node = "/dev/" + name;
    entry->key = device.port + ":1.0";
    entry->responder = std::move(responder);
    attachIoctl(entry->node, ioctlHandler);

    // The node is a pty of our own (raw, its slave kept open so the master never hangs up early): unlike
    // umockdev's own nodes it can be taken away and made again under the same name.
    char ptyName[64] = {};
    if (openpty(&entry->master, &entry->slave, ptyName, nullptr, nullptr) != 0 || ::pipe(entry->stop) != 0) {
        throw std::runtime_error("cannot make a pty for " + entry->node);
    }
    termios mode{};
    tcgetattr(entry->master, &mode);
    cfmakeraw(&mode);
    tcsetattr(entry->master, TCSANOW, &mode);
    struct stat slaveStat {};
    ::fstat(entry->slave, &slaveStat);
    entry->ptyDevice = slaveStat.st_rdev;
    const unsigned minor = static_cast<unsigned>(device.hidrawNumber);
    const std::string majorMinor = std::to_string(hidrawMajor) + ":" + std::to_string(minor);
    {
        std::lock_guard guard(fstatLock);
        fstatMap()[entry->ptyDevice] = makedev(hidrawMajor, minor);
    }
    // The node and the pty map entry (which makes stat() of the node show the hidraw device number) exist
    // before the add event goes out, so whoever reacts to it can open the device.
    std::string mapName = ptyName;
    for (auto& c : mapName) {
        if (c == '/') {
            c = '_';
        }
    }
    entry->nodeLink = root + entry->node;
    entry->ptymapLink = root + "/dev/.ptymap/" + mapName;
    ::unlink(entry->nodeLink.c_str());
    ::unlink(entry->ptymapLink.c_str());
    if (::symlink(ptyName, entry->nodeLink.c_str()) != 0 ||
        ::symlink(majorMinor.c_str(), entry->ptymapLink.c_str()) != 0) {
        throw std::runtime_error("cannot make the node " + entry->nodeLink);
    }

    const std::string usbDev = "189:" + std::to_string(++hidCount);
    const std::string devnum = std::to_string(hidCount);
    const std::string usb = ownedText(umockdev_testbed_add_device(
        testbed, "usb", device.port.c_str(), nullptr, "idVendor", hex4(device.vid).c_str(), "idProduct",
        hex4(device.pid).c_str(), "bcdDevice", "0200", "manufacturer", device.manufacturer.c_str(), "product",
        device.product.c_str(), "serial", device.serial.c_str(), "busnum", "1", "devnum", devnum.c_str(),
        "dev", usbDev.c_str(), nullptr, "DEVTYPE", "usb_device", nullptr));
    const std::string interface = ownedText(
        umockdev_testbed_add_device(testbed, "usb", entry->key.c_str(), usb.c_str(), "bInterfaceNumber", "00",
                                    nullptr, "DEVTYPE", "usb_interface", nullptr));
    char hidName[64];
    std::snprintf(hidName, sizeof hidName, "0003:%04X:%04X.%04X", device.vid, device.pid, hidCount);
    char hidId[64];
    std::snprintf(hidId, sizeof hidId, "0003:%08X:%08X", device.vid, device.pid);
    const std::string hidFullName = device.manufacturer + " " + device.product;
    const std::string hid = ownedText(umockdev_testbed_add_device(
        testbed, "hid", hidName, interface.c_str(), nullptr, "HID_ID", hidId, "HID_NAME", hidFullName.c_str(),
        "HID_UNIQ", device.serial.c_str(), nullptr));
    umockdev_testbed_set_attribute_binary(testbed, hid.c_str(), "report_descriptor",
                                          const_cast<guint8*>(reportDescriptor.data()),
                                          static_cast<gint>(reportDescriptor.size()));
    // hidapi reads the descriptor through the hidraw device's `device` link, so the link must exist before
    // the node's add event: it goes into the device folder ahead of the device.
    const std::string rawPath = root + hid + "/" + name;
    ::mkdir(rawPath.c_str(), 0755);
    ::symlink("..", (rawPath + "/device").c_str());
    const std::string minorText = std::to_string(minor);
    const std::string raw = ownedText(umockdev_testbed_add_device(
        testbed, "hidraw", name.c_str(), hid.c_str(), "dev", majorMinor.c_str(), nullptr, "DEVNAME",
        entry->node.c_str(), "MAJOR", std::to_string(hidrawMajor).c_str(), "MINOR", minorText.c_str(),
        nullptr));
    entry->syspaths = {usb, interface, hid, raw};
    for (const auto& path : entry->syspaths) {
        if (path.empty()) {
            throw std::runtime_error("umockdev refused a device of " + entry->node);
        }
    }

    Plugged* served = entry.get();
    entry->server = std::thread([served] { served->serve(); });
    const DeviceId id = ++lastId;
    plugged[id] = std::move(entry);
    return id;
}

UmockdevHarness::DeviceId UmockdevHarness::plugUsb(const MockUsbDevice& device) {
    std::lock_guard bus(busLock);
    auto entry = std::make_unique<Plugged>();
    const std::string devnum = std::to_string(++hidCount);
    const std::string dev = "189:" + devnum;
    char product[32];
    std::snprintf(product, sizeof product, "%x/%x/2200", device.vid, device.pid);
    const std::string usb = ownedText(umockdev_testbed_add_device(
        testbed, "usb", device.port.c_str(), nullptr, "idVendor", hex4(device.vid).c_str(), "idProduct",
        hex4(device.pid).c_str(), "bcdDevice", "2200", "manufacturer", device.manufacturer.c_str(), "product",
        device.product.c_str(), "serial", device.serial.c_str(), "busnum", "1", "devnum", devnum.c_str(),
        "dev", dev.c_str(), nullptr, "DEVTYPE", "usb_device", "PRODUCT", product, nullptr));
    if (usb.empty()) {
        throw std::runtime_error("umockdev refused the USB device " + device.port);
    }
    entry->syspaths = {usb};
    entry->key = device.port;
    const DeviceId id = ++lastId;
    plugged[id] = std::move(entry);
    return id;
}

UmockdevHarness::DeviceId UmockdevHarness::plugDfu(const MockDfuDevice& bus,
                                                   std::shared_ptr<DfuEmulator::DfuSeDevice> device) {
    std::lock_guard guard(busLock);
    device->powerUp();
    auto entry = std::make_unique<Plugged>();
    const int devnum = ++hidCount;
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", bus.busnum, devnum);
    entry->usbfsNode = node;
    entry->node = node;
    entry->key = bus.port;
    const DeviceId id = ++lastId;
    // The node itself is a plain file; what libusb asks of it goes to the ioctl handler.
    const std::string nodePath = root + node;
    g_mkdir_with_parents(nodePath.substr(0, nodePath.rfind('/')).c_str(), 0755);
    if (!g_file_set_contents(nodePath.c_str(), "", 0, nullptr)) {
        throw std::runtime_error("cannot make the node " + nodePath);
    }
    usbfs->serve(node, device, [this, id] { unplug(id); });
    attachIoctl(node, usbfs->handler());

    // libusb reads the descriptors from sysfs as soon as it sees the device, so the file is in place
    // before the add event goes out.
    const std::string folder = root + "/sys/devices/" + bus.port;
    g_mkdir_with_parents(folder.c_str(), 0755);
    const Plinthkit::Bytes descriptors = device->descriptors();
    if (!g_file_set_contents((folder + "/descriptors").c_str(),
                             reinterpret_cast<const gchar*>(descriptors.data()), gssize(descriptors.size()),
                             nullptr)) {
        throw std::runtime_error("cannot write the descriptors of " + bus.port);
    }
    const DfuEmulator::DeviceSetup& setup = device->setup();
    const std::string bcdDevice = hex4(setup.bcdDevice);
    const std::string busText = std::to_string(bus.busnum);
    const std::string devnumText = std::to_string(devnum);
    const std::string dev = "189:" + std::to_string((bus.busnum - 1) * 128 + devnum - 1);
    char product[32];
    std::snprintf(product, sizeof product, "483/df11/%x", setup.bcdDevice);
    const std::string usb = ownedText(umockdev_testbed_add_device(
        testbed, "usb", bus.port.c_str(), nullptr, "idVendor", "0483", "idProduct", "df11", "bcdDevice",
        bcdDevice.c_str(), "manufacturer", setup.manufacturer.c_str(), "product", setup.product.c_str(),
        "serial", setup.serial.c_str(), "busnum", busText.c_str(), "devnum", devnumText.c_str(), "speed",
        "12", "bConfigurationValue", "1", "bNumConfigurations", "1", "dev", dev.c_str(), nullptr, "DEVTYPE",
        "usb_device", "DEVNAME", node, "PRODUCT", product, "BUSNUM", busText.c_str(), "DEVNUM",
        devnumText.c_str(), nullptr));
    // Its one interface, as the kernel shows it with the first alt setting selected.
    const std::string interface = ownedText(umockdev_testbed_add_device(
        testbed, "usb", (bus.port + ":1.0").c_str(), usb.c_str(), "bInterfaceNumber", "00",
        "bAlternateSetting", " 0", "bInterfaceClass", "fe", "bInterfaceSubClass", "01", "bInterfaceProtocol",
        "02", "bNumEndpoints", "00", nullptr, "DEVTYPE", "usb_interface", "INTERFACE", "254/1/2", "PRODUCT",
        product, nullptr));
    if (usb.empty() || interface.empty()) {
        throw std::runtime_error("umockdev refused the DFU device " + bus.port);
    }
    entry->syspaths = {usb, interface};
    plugged[id] = std::move(entry);
    return id;
}

void UmockdevHarness::unplug(DeviceId id) {
    std::lock_guard guard(busLock);
    const auto it = plugged.find(id);
    if (it == plugged.end()) {
        return;
    }
    Plugged& entry = *it->second;
    if (!entry.usbfsNode.empty()) {
        usbfs->hangUp(entry.usbfsNode);
    }
    if (entry.server.joinable()) {
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write(entry.stop[1], &byte, 1);
        entry.server.join();
    }
    // Closing the master hangs the node up: whoever has it open gets errors from now on.
    for (int* fd : {&entry.master, &entry.slave, &entry.stop[0], &entry.stop[1]}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    for (auto path = entry.syspaths.rbegin(); path != entry.syspaths.rend(); ++path) {
        umockdev_testbed_uevent(testbed, path->c_str(), "remove");
    }
    for (auto path = entry.syspaths.rbegin(); path != entry.syspaths.rend(); ++path) {
        umockdev_testbed_remove_device(testbed, path->c_str());
    }
    if (!entry.nodeLink.empty()) {
        ::unlink(entry.nodeLink.c_str());
        ::unlink(entry.ptymapLink.c_str());
        std::lock_guard guard(fstatLock);
        fstatMap().erase(entry.ptyDevice);
    }
    plugged.erase(it);
}

void UmockdevHarness::unplugAll() {
    for (;;) {
        DeviceId last = 0;
        {
            std::lock_guard guard(busLock);
            if (plugged.empty()) {
                return;
            }
            last = plugged.rbegin()->first;
        }
        unplug(last);
    }
}

std::string UmockdevHarness::stableKey(DeviceId id) const {
    std::lock_guard guard(busLock);
    const auto it = plugged.find(id);
    return it != plugged.end() ? it->second->key : "";
}

std::string UmockdevHarness::node(DeviceId id) const {
    std::lock_guard guard(busLock);
    const auto it = plugged.find(id);
    return it != plugged.end() ? it->second->node : "";
}

Responder UmockdevHarness::echo() {
    return [](Plinthkit::ByteView request) {
        Plinthkit::Bytes reply(request.begin(), request.end());
        reply.resize(reportSize, 0);
        return std::vector<Plinthkit::Bytes>{reply};
    };
}

Responder UmockdevHarness::emulating(std::shared_ptr<Emulator::DeviceEmulator> device) {
    return [device](Plinthkit::ByteView request) { return device->handleRequest(request).reports; };
}

} // namespace NolvaneTest

extern "C" int fstat(int fd, struct stat* buffer) {
    using Fstat = int (*)(int, struct stat*);
    static const auto next = reinterpret_cast<Fstat>(dlsym(RTLD_NEXT, "fstat"));
    const int result = next(fd, buffer);
    if (result == 0 && S_ISCHR(buffer->st_mode)) {
        std::lock_guard guard(NolvaneTest::fstatLock);
        const auto& map = NolvaneTest::fstatMap();
        if (const auto it = map.find(buffer->st_rdev); it != map.end()) {
            buffer->st_rdev = it->second;
        }
    }
    return result;
}
