#pragma once

// The device side of the HID frame protocol, for tests. A DeviceEmulator takes one written request (the
// frame bytes as the program writes them) and gives the reports the device sends back: 64 bytes each,
// the reply frame followed by zero padding. It keeps a device state, records every request it could
// decode, and can misbehave on chosen requests (see Fault).
//
// Requests answered out of the box (payload offsets from the payload start, numbers little-endian):
//   00/10 mode            one byte: 0 bootloader, 1 app
//   01/00 mcu text        UTF-8 text of `identity.mcuText`
//   01/03 lcd size        u16 width, u16 height
//   01/05 model id        u16
//   01/06 product name    UTF-8 text
//   01/07 model name      UTF-8 text
//   01/08 company id      u32
//   10/00 functions       `supportFunctionReply` as is
//   0A/01 limits          `limitsReply` as is
//   05/00 reset           no reply; the device leaves and comes back as `reset` says (EmulatorTransport)
//   12/i  picture name    name i (1-based) of `pictureNames`; an empty payload past the last name
//   08/i  picture start   first block of `pictureStream`; 08/FF [AA] asks for the next block. A block
//                         reply has command 08/i and the payload [block number, up to 56 stream bytes];
//                         after the last block (or at once for an empty stream) the reply is 08/FF [].
//   0F/01 ex-flash read   `len` bytes of `externalFlash` from `addr` (zeros past its end)
//   writes (02/xx, 03/xx, 06/00, 07/xx, 09/xx, 0B/xx, 0E/00, 11/xx): ack [AA] with the request's command
//   anything else         the not-supported reply A1/00 [00]
//
// Extending it (pictures, parameters, flash): put a reply payload for any command into `queryReplies`,
// or install a Handler for a command with setHandler(); both take precedence over the built-in answers,
// and faults still apply to what they return. Grow DeviceState with the fields a new behaviour needs.
//
// Thread safety: every member function locks the emulator. `state()` is for setting up before any
// traffic; while exchanges may run on other threads use update() and snapshot().

#include "NvUsbKit/Source/Hid/Model/HidPack.h"
#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Emulator {

using NvUsbKit::HidCommand;
using NvUsbKit::HidPack;
using Plinthkit::Bytes;
using Plinthkit::ByteView;

// A text as the bytes of a reply.
inline Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// How often `command` is among `commands` (as requestCommands() lists them).
inline std::size_t countOf(const std::vector<HidCommand>& commands, HidCommand command) {
    return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), command));
}

enum class Mode : std::uint8_t { bootloader = 0, app = 1 };

// What the device says about itself.
struct Identity {
    std::uint32_t companyId = 0;
    std::uint16_t modelId = 0x0101;
    Mode mode = Mode::app;
    std::string modelName = "EMU-1";
    // Microcontroller text as the firmware reports it: "STM32F..." or "HT32...".
    std::string mcuText = "STM32F103";
    std::uint16_t lcdWidth = 128;
    std::uint16_t lcdHeight = 32;
    std::string productName = "Emulated vaporiser";
};

// How the device shows up on the USB bus.
struct UsbFacts {
    std::uint16_t vid = 0x0483;
    std::uint16_t pid = 0x5750;
    std::string serialNumber = "EMU0001";
    std::string manufacturerString = "Nolvane test";
    std::string productString = "Emulated HID device";
};

// What a reset request does. The device always leaves the bus at once (open handles fail).
struct ResetBehaviour {
    enum class Return {
        sameNode, // comes back under the same path
        newNode,  // comes back under a new path, as a re-enumerated hidraw device does
        never,    // stays away
    };
    Return comesBack = Return::newNode;
    // Comes back in the other mode than the one asked for.
    bool wrongMode = false;
    // Enumerations that do not list it yet before it is back (0: back at once).
    int absentForEnumerations = 1;
};

struct DeviceState {
    UsbFacts usb;
    Identity identity;
    // Eight capability flags, one byte each (1 = present).
    Bytes supportFunctionReply = {1, 1, 1, 1, 1, 1, 1, 1};
    // 18 u16: power max/min (tenths of a watt), Celsius max/min, TCR max/min for Ni, Ti, SS, M1, M2,
    // voltage max/min (hundredths of a volt), Fahrenheit max/min.
    Bytes limitsReply = defaultLimitsReply();
    std::vector<std::string> pictureNames;
    // The picture stream in device format, handed out in blocks.
    Bytes pictureStream;
    Bytes externalFlash;
    // Placeholders for the device operations still to come.
    Bytes internalFlash;
    // Reply payloads by command (main << 8 | sub), answered before the built-in requests.
    std::map<std::uint16_t, Bytes> queryReplies;
    ResetBehaviour reset;

    static Bytes defaultLimitsReply();
    static std::uint16_t key(HidCommand command) {
        return static_cast<std::uint16_t>(command.mainCmd << 8 | command.subCmd);
    }
};

enum class Fault {
    noReply,              // the request is taken, nothing comes back
    lateReply,            // the reply arrives only after the reader has stopped waiting
    badCrc,               // the reply's CRC is wrong
    shortReport,          // the reply report is shorter than 64 bytes
    wrongLength,          // the reply's LEN does not fit the report
    garbage,              // 64 bytes that are no frame
    notSupported,         // A1/00 [00] instead of the real reply
    negativeAck,          // the request's command with payload [negativeAckByte]
    endlessPictureStream, // a picture-stream step never gives the end, only more blocks
    vanish,               // the device leaves the bus on this request, without a reply
};

// A fault for the requests that match: `mainCmd`/`subCmd` (absent: any), from the `at`-th matching
// request (1-based) on, for `times` matching requests (0: for ever). "Negative ack at record k" is
// {Fault::negativeAck, 0x03, 0x00, k}.
struct FaultRule {
    Fault fault;
    std::optional<std::uint8_t> mainCmd;
    std::optional<std::uint8_t> subCmd;
    int at = 1;
    int times = 1;
};

class DeviceEmulator {
public:
    static constexpr std::uint8_t negativeAckByte = 0x55;
    static constexpr std::size_t pictureBlockSize = 56;

    // What the device does with one written request.
    struct Response {
        std::vector<Bytes> reports;
        // The reports arrive only after the reader's wait has ended (Fault::lateReply).
        bool late = false;
        // The device leaves the bus after this request (a reset, or Fault::vanish).
        bool leaves = false;
        // The device comes back after leaving (per `reset`); false for vanish and for Return::never.
        bool returns = false;
    };

    // Takes over a request and gives its replies. The replies may come from the handler's own packs.
    using Handler = std::function<std::vector<HidPack>(const HidPack& request, DeviceState& state)>;

    explicit DeviceEmulator(DeviceState initial = {});

    // The frame bytes as written (a harness whose link adds a leading report-id byte strips it first). A
    // frame with a wrong start byte, a LEN past the bytes or a bad CRC is counted as malformed and gets no
    // reply. Bytes after the frame (report padding) are ignored.
    Response handleRequest(ByteView written);

    DeviceState& state() { return state_; }
    DeviceState snapshot() const;
    void update(const std::function<void(DeviceState&)>& change);

    void setHandler(HidCommand command, Handler handler);
    // Called when a reset request has set the new mode and before the device leaves, with whether the
    // application was asked for; it may change the state the device comes back with (mode, identity).
    using ResetHook = std::function<void(bool toApp, DeviceState& state)>;
    void setResetHook(ResetHook hook);
    void addFault(FaultRule rule);
    void clearFaults();

    // Every decoded request, in order.
    std::vector<HidPack> requests() const;
    std::vector<HidCommand> requestCommands() const;
    std::size_t malformedRequests() const;
    void clearRequests();

    // A 64-byte report holding the frame of `command` and `payload` (payloads past 57 bytes are cut).
    static Bytes replyReport(HidCommand command, ByteView payload);

private:
    struct ActiveRule {
        FaultRule rule;
        int matched = 0;
    };

    std::optional<Fault> faultFor(const HidPack& request);
    std::vector<HidPack> answer(const HidPack& request, std::optional<Fault> fault, Response& response);
    std::vector<HidPack> builtInAnswer(const HidPack& request, std::optional<Fault> fault,
                                       Response& response);
    std::vector<HidPack> pictureStep(const HidPack& request, bool endless);
    static Bytes damaged(Bytes report, Fault fault);

    mutable std::mutex mutex;
    DeviceState state_;
    std::map<std::uint16_t, Handler> handlers;
    ResetHook resetHook;
    std::vector<ActiveRule> rules;
    std::vector<HidPack> recorded;
    std::size_t malformed = 0;
    // Picture stream position: the next stream byte and block number, and the start request's index.
    std::size_t streamCursor = 0;
    std::uint8_t streamBlock = 0;
    std::uint8_t streamIndex = 0;
};

} // namespace Emulator
