#pragma once

// The device side of a DfuSe bootloader (USB DFU 1.1 with the DfuSe extensions), for tests. It answers
// the control transfers that a host sends on endpoint 0 and keeps a flash memory with the rules of real
// flash. The umockdev harness serves it behind a usbfs node, so the unchanged dfu-util drives it.
//
// Descriptors: one configuration with one interface (number 0) that has one alt setting per entry of
// `alts`, each of class 0xFE subclass 1 protocol 2 (DFU mode) followed by the DFU functional descriptor
// (attributes 0x0B, detach time-out 255, the transfer size, bcdDFU 0x011A). Strings: 1 manufacturer,
// 2 product, 3 serial, 4 + i the name of alt i, which states its flash layout (FlashLayout).
//
// Class requests (interface 0) and the states they lead through:
//   DNLOAD   block 0: a DfuSe command: 0x21 + u32 address (set the address pointer), 0x41 + u32 address
//            (erase the page that holds it), 0x41 alone (erase every erasable page of the alt);
//            block >= 2: data for address pointer + (block - 2) * transfer size;
//            no data: leave (manifest, then the device resets away).
//            dfuIDLE or dfuDNLOAD-IDLE -> dfuDNLOAD-SYNC; the first GETSTATUS carries the work out and
//            says dfuDNBUSY, the next says dfuDNLOAD-IDLE, or dfuERROR with the status of a failure.
//   UPLOAD   block 0: the command list; block >= 2: memory from address pointer + (block - 2) * transfer
//            size. dfuIDLE or dfuUPLOAD-IDLE -> dfuUPLOAD-IDLE; a short block ends in dfuIDLE.
//   GETSTATUS, GETSTATE, CLRSTATUS (dfuERROR -> dfuIDLE), ABORT (any idle or sync state -> dfuIDLE).
// A request the state does not allow stalls and leaves dfuERROR with errSTALLEDPKT.
//
// Flash: an address outside the selected alt's layout is errTARGET; an erase clears a whole page to
// 0xFF; a data block must lie in writable pages and onto erased bytes (errPROG otherwise) and is written
// whole or not at all.
//
// Faults strike the first data block of their direction whose range holds `address`, once: a stalled
// read, a programming error (errPROG), or the device vanishing (the transfer and everything after it
// fail as on a device that was pulled out; power it up again with powerUp()).
//
// Thread safety: every member function locks the device; the bus serves it from its own thread while a
// test preloads and inspects it.

#include "DfuEmulator/FlashLayout.h"
#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace DfuEmulator {

using Plinthkit::Bytes;
using Plinthkit::ByteView;

struct DeviceSetup {
    std::uint16_t bcdDevice = 0x0d87; // the listing's ver; bits 15..6 are the model id
    std::string manufacturer = "Nolvane Test";
    std::string product = "DFU in FS Mode";
    std::string serial = "205F32753436";
    std::vector<FlashLayout> alts{FlashLayout::uniform("Internal Flash  ", 0x0800'0000, 64, 2048)};
    std::uint16_t transferSize = 2048;
    // Whether string descriptors can be read; a device that stalls them lists as "UNKNOWN".
    bool stringsReadable = true;
};

// The 8-byte setup packet of a control transfer.
struct Setup {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;

    bool in() const { return (requestType & 0x80) != 0; }
};

struct ControlReply {
    enum class Outcome { done, stall, gone };
    Outcome outcome = Outcome::done;
    Bytes data; // what an IN transfer returns
};

struct Fault {
    enum class Kind { stallRead, programError, unplug };
    Kind kind = Kind::stallRead;
    std::uint32_t address = 0;
};

// One control transfer as the device saw it, with the alt setting selected at the time.
struct Request {
    Setup setup;
    Bytes data;
    std::uint8_t alt = 0;
};

enum class DfuState : std::uint8_t {
    appIdle = 0,
    appDetach = 1,
    dfuIdle = 2,
    dfuDnloadSync = 3,
    dfuDnbusy = 4,
    dfuDnloadIdle = 5,
    dfuManifestSync = 6,
    dfuManifest = 7,
    dfuManifestWaitReset = 8,
    dfuUploadIdle = 9,
    dfuError = 10,
};

enum class DfuStatus : std::uint8_t {
    ok = 0x00,
    errTarget = 0x01,
    errErase = 0x04,
    errProg = 0x06,
    errAddress = 0x08,
    errStalledPkt = 0x0F,
};

class DfuSeDevice {
public:
    static constexpr std::uint8_t erased = 0xFF;

    explicit DfuSeDevice(DeviceSetup setup = {});

    const DeviceSetup& setup() const { return config; }

    // The device descriptor followed by the configuration descriptor, as sysfs "descriptors" holds them.
    Bytes descriptors() const;

    // One control transfer on endpoint 0; `data` is what an OUT transfer carries.
    ControlReply control(const Setup& setup, ByteView data);
    // SET_INTERFACE; false for an alt the device does not have.
    bool selectAlt(std::uint8_t interface, std::uint8_t alt);

    // Bytes as an earlier programming left them (no erase rules); they must lie in the layout.
    void preload(std::uint32_t address, ByteView bytes);
    // What the flash holds; erased bytes outside any page.
    Bytes memory(std::uint32_t address, std::uint32_t length) const;

    void inject(Fault fault);
    void clearFaults();
    // Whether a vanishing fault struck; the device then answers nothing until powerUp().
    bool vanished() const;
    // Comes back as after being plugged in again: dfuIDLE, alt 0, memory kept.
    void powerUp();

    std::vector<Request> requests() const;
    void clearRequests();
    DfuState state() const;

private:
    ControlReply standardRequest(const Setup& setup);
    ControlReply classRequest(const Setup& setup, ByteView data);
    ControlReply download(const Setup& setup, ByteView data);
    ControlReply upload(const Setup& setup);
    ControlReply getStatus();
    ControlReply stall();
    void carryOut();
    DfuStatus command(ByteView data);
    DfuStatus program(std::uint32_t address, ByteView data);
    std::optional<Page> page(std::uint32_t address) const; // in the selected alt
    std::optional<Page> anyPage(std::uint32_t address) const;
    // Takes the fault of this direction that strikes the block [address, address + length).
    std::optional<Fault::Kind> strike(bool uploading, std::uint32_t address, std::size_t length);
    Bytes stringDescriptor(std::uint8_t index) const;

    const DeviceSetup config;
    mutable std::mutex mutex;
    std::map<std::uint32_t, Bytes> pages; // by page start; pages never written are erased
    std::vector<Fault> faults;
    std::vector<Request> log;
    DfuState dfuState = DfuState::dfuIdle;
    DfuStatus dfuStatus = DfuStatus::ok;
    std::uint8_t alt = 0;
    std::uint32_t pointer = 0;
    Bytes pending; // the DNLOAD that the next GETSTATUS carries out
    std::uint16_t pendingBlock = 0;
    DfuStatus outcome = DfuStatus::ok; // of the work done, told by the GETSTATUS after dfuDNBUSY
    bool gone = false;
};

} // namespace DfuEmulator
