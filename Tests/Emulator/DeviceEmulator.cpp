/*
 * Plays the device side of the HID frame protocol for tests. handleRequest checks and records a
 * written frame, then faultFor picks at most one fault from the installed rules. answer then
 * builds reply packs from a handler, a stored query reply or builtInAnswer, in that order.
 * replyReport turns each pack into a zero-padded report, and damaged spoils it under a damaging
 * fault. These steps share the state, handlers, rules, request log and picture-stream position,
 * guarded by one mutex.
 */
#include "Emulator/DeviceEmulator.h"

#include "NvUsbKit/Source/Hid/Utils/EncryptUtils.h"

#include <algorithm>
#include <utility>

namespace Emulator {
namespace {

// The tests read the LCD size 160 by 80 back as {160, 0, 80, 0}, so each value takes two bytes,
// low byte first.
Bytes u16Payload(std::initializer_list<std::uint16_t> values) {
    Bytes payload;
    for (const auto value : values) {
        Plinthkit::append(payload, value);
    }
    return payload;
}

HidPack notSupportedReply() {
    return HidPack(HidCommand::unsurport, Bytes{0x00});
}
HidPack ackReply(HidCommand command) {
    return HidPack(command, Bytes{HidPack::ackByte});
}

// Chooses the requests that builtInAnswer acks. Only main command 0x0E is split: 0E/00 is acked,
// while 0E/10 gets the not-supported reply unless a handler or query reply covers it.
bool isWriteRequest(HidCommand command) {
    switch (command.mainCmd) {
    case 0x02: // erase
    case 0x03: // flash writes
    case 0x06: // program final
    case 0x07: // picture sections and picture final
    case 0x09: // curves
    case 0x0B: // TCR and power values
    case 0x11: // parameter start and end
        return true;
    case 0x0E:
        return command.subCmd == 0x00; // brightness write; 0E/10 is its read
    default:
        return false;
    }
}

} // namespace

Bytes DeviceState::defaultLimitsReply() {
    return u16Payload({2000, 50, 315, 100, 1000, 0, 1000, 0, 1000, 0, 1000, 0, 1000, 0, 420, 50, 600, 200});
}

DeviceEmulator::DeviceEmulator(DeviceState initial)
    : state_(std::move(initial)) {}

// Cutting the payload to maxPayloadSize keeps the frame within one report; zero padding then
// brings every reply to reportSize bytes.
Bytes DeviceEmulator::replyReport(HidCommand command, ByteView payload) {
    const std::size_t length = std::min(payload.size(), HidPack::maxPayloadSize);
    const HidPack pack(command,
                       Bytes(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(length)));
    const auto frame = *pack.transData();
    Bytes report(frame.begin(), frame.end());
    report.resize(HidPack::reportSize, 0x00);
    return report;
}

DeviceEmulator::Response DeviceEmulator::handleRequest(ByteView written) {
    // The lock is held through the whole exchange, handler and reset-hook calls included, so those
    // callbacks must not call this emulator's locking members or they block on the same mutex.
    std::lock_guard lock(mutex);
    Response response;
    using Frame = HidPack::Frame;
    // A write that is too short, has a wrong start byte, or has a LEN claiming more bytes than
    // were written is only counted. It is never recorded and gets an empty response.
    if (written.size() < Frame::overhead || written[Frame::start] != HidPack::startByte ||
        written[Frame::length] + Frame::overhead > written.size()) {
        ++malformed;
        return response;
    }
    const std::size_t length = written[Frame::length];
    // The CRC is checked against one computed over every byte before it; bytes after it, such as
    // padding, are never read.
    const auto crc = Plinthkit::readNum<std::uint16_t>(written, Frame::crc(length));
    if (NvUsbKit::EncryptUtils::calUsbCrc(written.first(Frame::crc(length))) != crc) {
        ++malformed;
        return response;
    }
    const auto payload = written.subspan(Frame::payload, length);
    const HidPack request(HidCommand{written[Frame::mainCmd], written[Frame::subCmd]},
                          Bytes(payload.begin(), payload.end()));
    // Recording comes before any fault, so a request that gets no reply still shows in requests().
    recorded.push_back(request);

    const auto fault = faultFor(request);
    if (fault == Fault::vanish) {
        response.leaves = true;
        return response;
    }
    // answer runs even under noReply, so handlers, resets and picture steps still take effect;
    // only the reports are dropped.
    const auto replies = answer(request, fault, response);
    if (fault == Fault::noReply) {
        return response;
    }
    for (const auto& reply : replies) {
        Bytes report = replyReport(reply.command(), reply.data());
        if (fault) {
            report = damaged(std::move(report), *fault);
        }
        response.reports.push_back(std::move(report));
    }
    response.late = fault == Fault::lateReply;
    return response;
}

// Each rule whose filters match has its counter advanced, even after an earlier rule was chosen,
// and the first open rule in adding order wins. With at = 3 and times = 1, matches 1 and 2 are not
// started, match 3 is open since 3 < 3 + 1, and match 4 has ended. times = 0 never ends.
std::optional<Fault> DeviceEmulator::faultFor(const HidPack& request) {
    std::optional<Fault> chosen;
    for (auto& active : rules) {
        const auto& rule = active.rule;
        if ((rule.mainCmd && *rule.mainCmd != request.command().mainCmd) ||
            (rule.subCmd && *rule.subCmd != request.command().subCmd)) {
            continue;
        }
        ++active.matched;
        const bool started = active.matched >= rule.at;
        const bool ended = rule.times > 0 && active.matched >= rule.at + rule.times;
        if (!chosen && started && !ended) {
            chosen = rule.fault;
        }
    }
    return chosen;
}

std::vector<HidPack> DeviceEmulator::answer(const HidPack& request, std::optional<Fault> fault,
                                            Response& response) {
    const auto key = DeviceState::key(request.command());
    std::vector<HidPack> replies;
    if (const auto handler = handlers.find(key); handler != handlers.end()) {
        replies = handler->second(request, state_);
    } else if (const auto reply = state_.queryReplies.find(key); reply != state_.queryReplies.end()) {
        replies = {HidPack(request.command(), reply->second)};
    } else {
        replies = builtInAnswer(request, fault, response);
    }
    // These faults replace the reply after it was computed, so side effects of handlers and
    // built-in answers still happen.
    if (fault == Fault::notSupported) {
        return {notSupportedReply()};
    }
    if (fault == Fault::negativeAck) {
        return {HidPack(request.command(), Bytes{negativeAckByte})};
    }
    return replies;
}

std::vector<HidPack> DeviceEmulator::builtInAnswer(const HidPack& request, std::optional<Fault> fault,
                                                   Response& response) {
    const HidCommand command = request.command();
    const Identity& id = state_.identity;
    if (command == HidCommand::readDeviceMode) {
        return {HidPack(command, Bytes{static_cast<std::uint8_t>(id.mode)})};
    }
    if (command == HidCommand::readMcuType) {
        return {HidPack(command, textBytes(id.mcuText))};
    }
    if (command == HidCommand::readDeviceLcdSize) {
        return {HidPack(command, u16Payload({id.lcdWidth, id.lcdHeight}))};
    }
    if (command == HidCommand::readDeviceModelId) {
        return {HidPack(command, u16Payload({id.modelId}))};
    }
    if (command == HidCommand::readDeviceProductName) {
        return {HidPack(command, textBytes(id.productName))};
    }
    if (command == HidCommand::readDeviceModelName) {
        return {HidPack(command, textBytes(id.modelName))};
    }
    if (command == HidCommand::readCompanyId) {
        Bytes payload;
        Plinthkit::append(payload, id.companyId);
        return {HidPack(command, std::move(payload))};
    }
    if (command == HidCommand::readDeviceSupportFunction) {
        return {HidPack(command, state_.supportFunctionReply)};
    }
    if (command == HidCommand::readDeviceParameterMaxMin) {
        return {HidPack(command, state_.limitsReply)};
    }
    // A reset needs exactly one payload byte, else it gets the not-supported reply. 0x01 asks for
    // the application and any other byte for the bootloader, and wrongMode inverts the result.
    // Asking for the application with wrongMode set gives true != true, false, so the device
    // becomes bootloader.
    if (command == HidCommand::resetDevice && request.data().size() == 1) {
        const bool toApp = request.data()[0] == 0x01;
        state_.identity.mode = (toApp != state_.reset.wrongMode) ? Mode::app : Mode::bootloader;
        // The hook runs after the mode is set, so it may overwrite it or anything else the device
        // returns with.
        if (resetHook) {
            resetHook(toApp, state_);
        }
        response.leaves = true;
        response.returns = state_.reset.comesBack != ResetBehaviour::Return::never;
        return {};
    }
    // Names are 1-based by sub command; 12/00 and any index past the list get an empty payload
    // under the request's own command.
    if (command.mainCmd == 0x12) {
        const std::size_t index = command.subCmd;
        if (index >= 1 && index <= state_.pictureNames.size()) {
            return {HidPack(command, textBytes(state_.pictureNames[index - 1]))};
        }
        return {HidPack(command)};
    }
    if (command.mainCmd == 0x08) {
        return pictureStep(request, fault == Fault::endlessPictureStream);
    }
    // The payload is a u32 address then a u32 length. At most maxPayloadSize bytes come back, and
    // positions past the end of externalFlash stay zero: address 10, length 8 on a 12-byte flash
    // give two flash bytes and six zeros.
    if (command == HidCommand::readExFlash && request.data().size() == 8) {
        const auto addr = Plinthkit::getNum<std::uint32_t>(request.data(), 0);
        const auto len = Plinthkit::getNum<std::uint32_t>(request.data(), 4);
        Bytes payload(std::min<std::size_t>(len, HidPack::maxPayloadSize), 0x00);
        for (std::size_t i = 0; i < payload.size(); ++i) {
            if (addr + i < state_.externalFlash.size()) {
                payload[i] = state_.externalFlash[addr + i];
            }
        }
        return {HidPack(command, std::move(payload))};
    }
    if (isWriteRequest(command)) {
        return {ackReply(command)};
    }
    return {notSupportedReply()};
}

// Any 0x08 request but readPictureAck restarts the stream with its sub command as index; the ack
// continues from the cursor. A 120-byte stream gives blocks 0, 1 and 2 holding 56, 56 and 8 bytes,
// then the end reply. The one-byte block number wraps after 255.
std::vector<HidPack> DeviceEmulator::pictureStep(const HidPack& request, bool endless) {
    if (request.command() != HidCommand::readPictureAck) {
        streamIndex = request.command().subCmd;
        streamCursor = 0;
        streamBlock = 0;
    }
    const HidCommand blockCommand = HidCommand::readPictureStart(streamIndex);
    const Bytes& stream = state_.pictureStream;
    // The cursor stays at the end, so every further ack gets the end reply again, or another
    // zero-filled block when endless.
    if (streamCursor >= stream.size()) {
        if (!endless) {
            return {HidPack(HidCommand::readPictureAck)};
        }
        Bytes filler(1 + pictureBlockSize, 0x00);
        filler[0] = streamBlock++;
        return {HidPack(blockCommand, std::move(filler))};
    }
    const std::size_t length = std::min(pictureBlockSize, stream.size() - streamCursor);
    Bytes payload{streamBlock++};
    const auto part = ByteView(stream).subspan(streamCursor, length);
    payload.insert(payload.end(), part.begin(), part.end());
    streamCursor += length;
    return {HidPack(blockCommand, std::move(payload))};
}

// LEN is read from byte 1 first. badCrc inverts the byte at 4 + LEN, and shortReport cuts the
// report to LEN + frameOverhead bytes, never more than reportSize - 1. wrongLength sets LEN to
// 0xF0, and garbage writes a fixed pattern that depends only on position. Other faults leave the
// report as it is.
Bytes DeviceEmulator::damaged(Bytes report, Fault fault) {
    const std::size_t length = report[1];
    switch (fault) {
    case Fault::badCrc:
        report[4 + length] ^= 0xFF;
        break;
    case Fault::shortReport:
        report.resize(std::min<std::size_t>(HidPack::reportSize - 1, length + HidPack::frameOverhead));
        break;
    case Fault::wrongLength:
        report[1] = 0xF0;
        break;
    case Fault::garbage:
        for (std::size_t i = 0; i < report.size(); ++i) {
            report[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 29));
        }
        break;
    default:
        break;
    }
    return report;
}

// The copy is taken under the lock, so it can be read while exchanges run on other threads.
DeviceState DeviceEmulator::snapshot() const {
    std::lock_guard lock(mutex);
    return state_;
}

// The change runs under the lock and must not call back into this emulator.
void DeviceEmulator::update(const std::function<void(DeviceState&)>& change) {
    std::lock_guard lock(mutex);
    change(state_);
}

void DeviceEmulator::setHandler(HidCommand command, Handler handler) {
    std::lock_guard lock(mutex);
    handlers[DeviceState::key(command)] = std::move(handler);
}

void DeviceEmulator::setResetHook(ResetHook hook) {
    std::lock_guard lock(mutex);
    resetHook = std::move(hook);
}

void DeviceEmulator::addFault(FaultRule rule) {
    std::lock_guard lock(mutex);
    rules.push_back(ActiveRule{rule, 0});
}

void DeviceEmulator::clearFaults() {
    std::lock_guard lock(mutex);
    rules.clear();
}

std::vector<HidPack> DeviceEmulator::requests() const {
    std::lock_guard lock(mutex);
    return recorded;
}

std::vector<HidCommand> DeviceEmulator::requestCommands() const {
    std::lock_guard lock(mutex);
    std::vector<HidCommand> commands;
    commands.reserve(recorded.size());
    for (const auto& request : recorded) {
        commands.push_back(request.command());
    }
    return commands;
}

std::size_t DeviceEmulator::malformedRequests() const {
    std::lock_guard lock(mutex);
    return malformed;
}

void DeviceEmulator::clearRequests() {
    std::lock_guard lock(mutex);
    recorded.clear();
    malformed = 0;
}

} // namespace Emulator
