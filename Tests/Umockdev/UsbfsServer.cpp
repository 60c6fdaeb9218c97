/*
 * Answers the usbfs ioctls that umockdev forwards for each served node by handing control
 * transfers to an emulated DFU device. serve and hangUp fill and mark a per-node table guarded by
 * the mutex. The handle-ioctl callback dispatches in answer; for SUBMITURB, submit runs the
 * transfer, writes status and length into the client's URB and queues its address for a later
 * reap. A vanish found mid-transfer passes the node's onVanish back out, so handle can run it once
 * the lock is released.
 */
#include "UsbfsServer.h"

#include "DfuEmulator/DfuSeDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

namespace NolvaneTest {

namespace {

constexpr std::uint32_t capabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                       USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
// The USB setup packet that opens every control buffer, so an OUT transfer's data starts at this
// offset.
constexpr std::size_t setupSize = 8;

// struct usbdevfs_urb on a 64-bit machine: the fields the server reads and writes.
namespace urb {
constexpr std::size_t type = 0;          // u8, 2 for a control transfer
constexpr std::size_t endpoint = 1;      // u8
constexpr std::size_t status = 4;        // int, written back
constexpr std::size_t buffer = 16;       // pointer to the setup packet and the data
constexpr std::size_t bufferLength = 24; // int
constexpr std::size_t actualLength = 28; // int, written back
constexpr std::size_t size = 56;
} // namespace urb
// A 32-bit build stops here rather than read the URB fields at the wrong offsets.
static_assert(sizeof(void*) == 8, "the URB layout above is the 64-bit one");

// Resolves the memory the argument points to, or ends the call with EFAULT.
UMockdevIoctlData* resolved(UMockdevIoctlClient* client, UMockdevIoctlData* data, std::size_t offset,
                            std::size_t length) {
    GError* error = nullptr;
    UMockdevIoctlData* target = umockdev_ioctl_data_resolve(data, offset, length, &error);
    // The client is answered here on failure, so a caller that gets null must only release what it
    // already holds and return, never complete the call again.
    if (target == nullptr) {
        g_clear_error(&error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
    }
    return target;
}

// Goes through umockdev_ioctl_data_update so that the write is synced back to the client and does
// not stay in the local copy alone.
template <typename T> void put(UMockdevIoctlData* data, std::size_t offset, T value) {
    umockdev_ioctl_data_update(data, offset, reinterpret_cast<guint8*>(&value), sizeof value);
}

} // namespace

UsbfsServer::UsbfsServer() {
    ioctlHandler = umockdev_ioctl_base_new();
    g_signal_connect(ioctlHandler, "handle-ioctl", G_CALLBACK(handle), this);
    g_signal_connect(ioctlHandler, "client-connected", G_CALLBACK(connected), this);
}

UsbfsServer::~UsbfsServer() {
    g_object_unref(ioctlHandler);
}

void UsbfsServer::serve(const std::string& node, std::shared_ptr<DfuEmulator::DfuSeDevice> device,
                        std::function<void()> onVanish) {
    std::lock_guard lock(mutex);
    // Replaces any earlier entry for the same node, so a node served again starts not gone and
    // with no queued URBs.
    nodes[node] = Node{std::move(device), std::move(onVanish), {}, false};
}

void UsbfsServer::hangUp(const std::string& node) {
    std::lock_guard lock(mutex);
    if (const auto it = nodes.find(node); it != nodes.end()) {
        // This only marks the node: unlike a vanish found in submit, onVanish is not run. An
        // unknown node is ignored.
        it->second.gone = true;
    }
}

void UsbfsServer::connected(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    // URBs of an earlier opener are nothing to a new one.
    auto* server = static_cast<UsbfsServer*>(self);
    std::lock_guard lock(server->mutex);
    if (const auto it = server->nodes.find(umockdev_ioctl_client_get_devnode(client));
        it != server->nodes.end()) {
        it->second.reapable.clear();
    }
}

int UsbfsServer::handle(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    auto* server = static_cast<UsbfsServer*>(self);
    // Set by submit only when the device reports itself gone; empty otherwise.
    std::function<void()> vanished;
    const bool handled = server->answer(client, vanished);
    // Taking the device off the bus happens outside the lock; the tool has its answer by then.
    if (vanished) {
        vanished();
    }
    return handled ? TRUE : FALSE;
}

bool UsbfsServer::answer(UMockdevIoctlClient* client, std::function<void()>& vanished) {
    std::lock_guard lock(mutex);
    const auto it = nodes.find(umockdev_ioctl_client_get_devnode(client));
    // An ioctl on a node never served fails as if no device were there.
    if (it == nodes.end()) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return true;
    }
    Node& node = it->second;
    const auto request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);

    // Checked ahead of `gone`: submit queues the URB that found the device gone, and the tool can
    // still reap it. The oldest completed URB is handed back first.
    if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB) {
        if (node.reapable.empty()) {
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return true;
        }
        // The argument points at the client's pointer variable, and the client's URB address is
        // written there.
        UMockdevIoctlData* target = resolved(client, arg, 0, sizeof(void*));
        if (target != nullptr) {
            put(target, 0, node.reapable.front());
            node.reapable.pop_front();
            umockdev_ioctl_data_unref(target);
            umockdev_ioctl_client_complete(client, 0, 0);
        }
        return true;
    }
    if (node.gone) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return true;
    }
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES:
        if (UMockdevIoctlData* target = resolved(client, arg, 0, sizeof capabilities)) {
            put(target, 0, capabilities);
            umockdev_ioctl_data_unref(target);
            umockdev_ioctl_client_complete(client, 0, 0);
        }
        return true;
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_RESET:
    case USBDEVFS_CLEAR_HALT:
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    // The device decides whether the interface and alternate setting exist; a refusal ends the
    // call with EINVAL.
    case USBDEVFS_SETINTERFACE:
        if (UMockdevIoctlData* target = resolved(client, arg, 0, sizeof(usbdevfs_setinterface))) {
            usbdevfs_setinterface choice{};
            std::memcpy(&choice, target->data, sizeof choice);
            umockdev_ioctl_data_unref(target);
            const bool taken =
                node.device->selectAlt(std::uint8_t(choice.interface), std::uint8_t(choice.altsetting));
            umockdev_ioctl_client_complete(client, taken ? 0 : -1, taken ? 0 : EINVAL);
        }
        return true;
    case USBDEVFS_SUBMITURB:
        submit(client, node, vanished);
        return true;
    case USBDEVFS_DISCARDURB:
        // Every URB is complete by the time its submit returns.
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return true;
    case USBDEVFS_GETDRIVER:
        umockdev_ioctl_client_complete(client, -1, ENODATA);
        return true;
    default:
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return true;
    }
}

void UsbfsServer::submit(UMockdevIoctlClient* client, Node& node, std::function<void()>& vanished) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // The client's own address of the URB, read before resolving rewrites it to our copy: the reap must
    // hand back this one.
    unsigned long clientUrb = 0;
    std::memcpy(&clientUrb, arg->data, sizeof clientUrb);
    UMockdevIoctlData* urbData = resolved(client, arg, 0, urb::size);
    if (urbData == nullptr) {
        return;
    }
    const Plinthkit::ByteView fields(urbData->data, std::size_t(urbData->data_len));
    const auto length = Plinthkit::readNum<std::int32_t>(fields, urb::bufferLength);
    // Only control transfers on endpoint 0 with room for the setup packet are served. A short URB,
    // a length that cannot be read or any other type or endpoint is refused with EINVAL and never
    // queued for a reap.
    if (fields.size() < urb::size || fields[urb::type] != USBDEVFS_URB_TYPE_CONTROL ||
        fields[urb::endpoint] != 0 || !length || *length < int(setupSize)) {
        umockdev_ioctl_data_unref(urbData);
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return;
    }
    // Resolves the buffer pointer stored in the URB, `*length` bytes long: the setup packet
    // followed by the data stage.
    UMockdevIoctlData* buffer = resolved(client, urbData, urb::buffer, std::size_t(*length));
    if (buffer == nullptr) {
        umockdev_ioctl_data_unref(urbData);
        return;
    }
    const Plinthkit::ByteView bytes(buffer->data, std::size_t(buffer->data_len));
    DfuEmulator::Setup setup;
    setup.requestType = bytes[0];
    setup.request = bytes[1];
    setup.value = Plinthkit::getNum<std::uint16_t>(bytes, 2);
    setup.index = Plinthkit::getNum<std::uint16_t>(bytes, 4);
    setup.length = Plinthkit::getNum<std::uint16_t>(bytes, 6);
    // The data stage is capped by both the setup's length and what the buffer holds after the
    // setup packet. With a length of 64 and a 72-byte buffer, room is 64; with a 40-byte buffer it
    // is 32.
    const std::size_t room = std::min<std::size_t>(setup.length, bytes.size() - setupSize);
    // An IN transfer sends the device nothing; an OUT transfer sends the `room` bytes after the
    // setup packet.
    const Plinthkit::ByteView sent = setup.in() ? Plinthkit::ByteView() : bytes.subspan(setupSize, room);

    const DfuEmulator::ControlReply reply = node.device->control(setup, sent);
    int status = 0;
    int actual = 0;
    switch (reply.outcome) {
    case DfuEmulator::ControlReply::Outcome::done:
        if (setup.in()) {
            // A longer reply is cut to room: 100 bytes of reply with room 64 give an actual length
            // of 64, written just after the setup packet.
            actual = int(std::min(room, reply.data.size()));
            umockdev_ioctl_data_update(buffer, setupSize, const_cast<guint8*>(reply.data.data()), actual);
        } else {
            actual = int(sent.size());
        }
        break;
    case DfuEmulator::ControlReply::Outcome::stall:
        status = -EPIPE;
        break;
    case DfuEmulator::ControlReply::Outcome::gone:
        status = -ESHUTDOWN;
        // Marks the node so that every later ioctl but a reap fails with ENODEV, and hands
        // onVanish out to run after the lock is released.
        node.gone = true;
        vanished = node.onVanish;
        break;
    }
    put(urbData, urb::status, status);
    put(urbData, urb::actualLength, actual);
    umockdev_ioctl_data_unref(buffer);
    umockdev_ioctl_data_unref(urbData);
    // Queued before the submit completes, so the tool's next reap finds it.
    node.reapable.push_back(clientUrb);
    // The submit itself succeeds even for a stall or a gone device; the outcome travels in the
    // URB's status.
    umockdev_ioctl_client_complete(client, 0, 0);
}

} // namespace NolvaneTest
