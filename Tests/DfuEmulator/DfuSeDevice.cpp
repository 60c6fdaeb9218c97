/*
 * Emulates a USB device in DfuSe mode. It builds its device, configuration and string descriptors
 * from a setup, answers control transfers through the standard and DFU class requests, and keeps a
 * map of flash pages in which any page with no entry reads as erased. Each control call takes the
 * mutex, is logged and is dispatched by request type. A download block is only staged, carried out
 * on the next GET_STATUS, and its outcome is reported on the poll after that. Block 0 carries
 * set-address and erase commands, and later blocks are written page by page. Injected faults
 * strike once when a transfer covers their address, and a device that is gone answers nothing
 * until powerUp.
 */
#include "DfuEmulator/DfuSeDevice.h"

#include <algorithm>
#include <stdexcept>

namespace DfuEmulator {

namespace {

// Standard requests.
constexpr std::uint8_t getStatusRequest = 0x00;
constexpr std::uint8_t getDescriptor = 0x06;
constexpr std::uint8_t getConfiguration = 0x08;
constexpr std::uint8_t setConfiguration = 0x09;
constexpr std::uint8_t setInterface = 0x0B;

// DFU class requests.
constexpr std::uint8_t dfuDetach = 0;
constexpr std::uint8_t dfuDnload = 1;
constexpr std::uint8_t dfuUpload = 2;
constexpr std::uint8_t dfuGetStatus = 3;
constexpr std::uint8_t dfuClrStatus = 4;
constexpr std::uint8_t dfuGetState = 5;
constexpr std::uint8_t dfuAbort = 6;

// DfuSe commands in block 0.
constexpr std::uint8_t setAddressCommand = 0x21;
constexpr std::uint8_t eraseCommand = 0x41;
constexpr std::uint8_t readUnprotectCommand = 0x92;

constexpr std::uint8_t firstStringOfAlts = 4;

void appendLe16(Bytes& out, std::uint16_t value) {
    Plinthkit::append(out, value);
}

// Trims a reply to the host's wLength, because a device answers with at most that many bytes; a
// shorter reply is left as it is.
Bytes cut(Bytes bytes, std::size_t length) {
    if (bytes.size() > length) {
        bytes.resize(length);
    }
    return bytes;
}

} // namespace

// There may be 1 to 251 alt settings because alt i uses string index 4 + i, which must fit in a
// byte: 251 alts end at index 254.
DfuSeDevice::DfuSeDevice(DeviceSetup setup)
    : config(std::move(setup)) {
    if (config.alts.empty() || config.alts.size() > 255 - firstStringOfAlts) {
        throw std::invalid_argument("a DfuSe device has between 1 and 251 alt settings");
    }
}

// The 18-byte device descriptor followed by the whole configuration; standardRequest splits them
// at byte 18.
Bytes DfuSeDevice::descriptors() const {
    Bytes out{18, 1, 0x00, 0x02, 0, 0, 0, 64};
    appendLe16(out, 0x0483);
    appendLe16(out, 0xDF11);
    appendLe16(out, config.bcdDevice);
    out.insert(out.end(), {1, 2, 3, 1});

    // Configuration header whose total length stays zero until every interface has been added.
    Bytes configuration{9, 2, 0, 0, 1, 1, 0, 0xC0, 50};
    // Each alt adds a 9-byte interface descriptor naming its string and a 9-byte DFU functional
    // descriptor carrying the transfer size, 18 bytes in all.
    for (std::size_t i = 0; i < config.alts.size(); ++i) {
        const auto alt = std::uint8_t(i);
        configuration.insert(configuration.end(),
                             {9, 4, 0, alt, 0, 0xFE, 1, 2, std::uint8_t(firstStringOfAlts + alt)});
        configuration.insert(configuration.end(), {9, 0x21, 0x0B, 255, 0});
        appendLe16(configuration, config.transferSize);
        appendLe16(configuration, 0x011A);
    }
    // The total length is patched in at offset 2: with two alts it is 9 + 2 × 18 = 45.
    Plinthkit::setNum(configuration, std::uint16_t(configuration.size()), 2);
    out.insert(out.end(), configuration.begin(), configuration.end());
    return out;
}

Bytes DfuSeDevice::stringDescriptor(std::uint8_t index) const {
    if (index == 0) {
        return {4, 3, 0x09, 0x04}; // English (United States)
    }
    std::string text;
    if (index == 1) {
        text = config.manufacturer;
    } else if (index == 2) {
        text = config.product;
    } else if (index == 3) {
        text = config.serial;
    } else if (index - firstStringOfAlts < int(config.alts.size())) {
        text = config.alts[index - firstStringOfAlts].interfaceName();
    } else {
        return {};
    }
    // Capped at 126 characters so that the length byte, 2 + 2 × 126 = 254, still fits.
    text.resize(std::min<std::size_t>(text.size(), 126));
    Bytes out{std::uint8_t(2 + 2 * text.size()), 3};
    // Each byte becomes one 16-bit little-endian code unit, zero-extended.
    for (const char c : text) {
        appendLe16(out, std::uint8_t(c));
    }
    return out;
}

// Every request is logged with the alt that was current when it arrived; once the device is gone
// it answers gone and logs nothing.
ControlReply DfuSeDevice::control(const Setup& setup, ByteView data) {
    std::lock_guard lock(mutex);
    if (gone) {
        return {ControlReply::Outcome::gone, {}};
    }
    log.push_back(Request{setup, Bytes(data.begin(), data.end()), alt});
    // Bits 5 and 6 of bmRequestType give the type: standard and class requests are served, and
    // vendor and reserved requests stall.
    switch (setup.requestType & 0x60) {
    case 0x00:
        return standardRequest(setup);
    case 0x20:
        return classRequest(setup, data);
    default:
        return {ControlReply::Outcome::stall, {}};
    }
}

ControlReply DfuSeDevice::standardRequest(const Setup& setup) {
    // Standard refusals stall without touching the DFU state, unlike stall(), which class requests
    // use.
    const ControlReply refused{ControlReply::Outcome::stall, {}};
    switch (setup.request) {
    case getDescriptor: {
        const std::uint8_t type = std::uint8_t(setup.value >> 8);
        const std::uint8_t index = std::uint8_t(setup.value & 0xFF);
        const Bytes all = descriptors();
        if (type == 1) {
            return {ControlReply::Outcome::done, cut(Bytes(all.begin(), all.begin() + 18), setup.length)};
        }
        if (type == 2 && index == 0) {
            return {ControlReply::Outcome::done, cut(Bytes(all.begin() + 18, all.end()), setup.length)};
        }
        // When the setup makes strings unreadable, every string request stalls.
        if (type == 3 && config.stringsReadable) {
            Bytes text = stringDescriptor(index);
            if (!text.empty()) {
                return {ControlReply::Outcome::done, cut(std::move(text), setup.length)};
            }
        }
        return refused;
    }
    case getStatusRequest:
        return {ControlReply::Outcome::done, cut({0, 0}, setup.length)};
    case getConfiguration:
        return {ControlReply::Outcome::done, cut({1}, setup.length)};
    case setConfiguration:
        return setup.value == 1 ? ControlReply{} : refused;
    case setInterface:
        // Only interface 0 and an alt within the layout list can be chosen; the choice decides
        // which layout page() uses.
        if (setup.index != 0 || setup.value >= config.alts.size()) {
            return refused;
        }
        alt = std::uint8_t(setup.value);
        return {};
    default:
        return refused;
    }
}

ControlReply DfuSeDevice::classRequest(const Setup& setup, ByteView data) {
    // DFU requests are accepted only on interface 0.
    if (setup.index != 0) {
        return stall();
    }
    switch (setup.request) {
    case dfuDnload:
        return download(setup, data);
    case dfuUpload:
        return upload(setup);
    case dfuGetStatus:
        return getStatus();
    case dfuClrStatus:
        // CLRSTATUS is accepted only in dfuError, from which it returns to dfuIdle with status ok.
        if (dfuState != DfuState::dfuError) {
            return stall();
        }
        dfuState = DfuState::dfuIdle;
        dfuStatus = DfuStatus::ok;
        return {};
    case dfuGetState:
        return {ControlReply::Outcome::done, cut({std::uint8_t(dfuState)}, setup.length)};
    case dfuAbort:
        // Abort returns to dfuIdle from the idle and sync states; from dfuDnbusy, dfuError or any
        // other state it stalls.
        switch (dfuState) {
        case DfuState::dfuIdle:
        case DfuState::dfuDnloadSync:
        case DfuState::dfuDnloadIdle:
        case DfuState::dfuManifestSync:
        case DfuState::dfuUploadIdle:
            dfuState = DfuState::dfuIdle;
            return {};
        default:
            return stall();
        }
    case dfuDetach:
    default:
        return stall();
    }
}

// Besides stalling, a class-request stall puts the device in dfuError with errStalledPkt, which
// only CLRSTATUS or powerUp clears.
ControlReply DfuSeDevice::stall() {
    dfuState = DfuState::dfuError;
    dfuStatus = DfuStatus::errStalledPkt;
    return {ControlReply::Outcome::stall, {}};
}

ControlReply DfuSeDevice::download(const Setup& setup, ByteView data) {
    // Download is allowed from dfuIdle, or between blocks in dfuDnloadIdle.
    if (dfuState != DfuState::dfuIdle && dfuState != DfuState::dfuDnloadIdle) {
        return stall();
    }
    // A zero-length block ends a download begun earlier and leads to manifestation; from dfuIdle
    // there is nothing to end, so it stalls.
    if (data.empty()) {
        if (dfuState == DfuState::dfuIdle) {
            return stall();
        }
        dfuState = DfuState::dfuManifestSync;
        return {};
    }
    // Block 1 is refused; block 0 carries a command and blocks from 2 on carry data.
    if (setup.value == 1) {
        return stall();
    }
    outcome = DfuStatus::ok;
    // Data block n lands at pointer + (n - 2) × transferSize: with pointer 0x1000 and a 1024-byte
    // transfer size, block 4 starts at 0x1800. Faults are matched against that range, and command
    // blocks are never struck.
    if (setup.value >= 2) {
        const std::uint32_t address = pointer + std::uint32_t(setup.value - 2) * config.transferSize;
        const auto fault = strike(false, address, data.size());
        if (fault == Fault::Kind::unplug) {
            gone = true;
            return {ControlReply::Outcome::gone, {}};
        }
        // A programming fault still accepts the block but marks it failed, so carryOut writes
        // nothing and the second GET_STATUS reports errProg.
        if (fault == Fault::Kind::programError) {
            outcome = DfuStatus::errProg;
        }
    }
    // The block is only staged here; the first GET_STATUS carries it out.
    pending.assign(data.begin(), data.end());
    pendingBlock = setup.value;
    dfuState = DfuState::dfuDnloadSync;
    return {};
}

// Called from getStatus in dfuDnloadSync with pending and pendingBlock from the last download; its
// result waits in outcome for the next poll.
void DfuSeDevice::carryOut() {
    if (outcome != DfuStatus::ok) {
        return; // a programming error struck this block: nothing is written
    }
    if (pendingBlock == 0) {
        outcome = command(pending);
        return;
    }
    outcome = program(pointer + std::uint32_t(pendingBlock - 2) * config.transferSize, pending);
}

DfuStatus DfuSeDevice::command(ByteView data) {
    // Read before the command is known, and dereferenced only for the five-byte forms.
    const auto address = Plinthkit::readNum<std::uint32_t>(data, 1);
    if (data.size() == 5 && data[0] == setAddressCommand) {
        // The address must lie in a page of the current alt's layout.
        if (!page(*address)) {
            return DfuStatus::errTarget;
        }
        pointer = *address;
        return DfuStatus::ok;
    }
    if (data.size() == 5 && data[0] == eraseCommand) {
        const auto target = page(*address);
        if (!target || !target->erasable()) {
            return DfuStatus::errTarget;
        }
        // Dropping the stored page is the erase, since a page with no entry reads back as erased.
        pages.erase(target->start);
        return DfuStatus::ok;
    }
    // The one-byte erase clears every stored page that the current layout maps to an erasable
    // page; pages that only another alt maps are kept.
    if (data.size() == 1 && data[0] == eraseCommand) {
        std::erase_if(pages, [this](const auto& entry) {
            const auto target = page(entry.first);
            return target && target->erasable();
        });
        return DfuStatus::ok;
    }
    // Read unprotect is accepted and changes nothing.
    if (data.size() == 1 && data[0] == readUnprotectCommand) {
        return DfuStatus::ok;
    }
    return DfuStatus::errTarget;
}

// Two passes keep each block all or nothing. The first checks that every page touched is writable
// and that each target byte of a stored page is still erased. The second copies, creating pages
// filled with erased as needed.
DfuStatus DfuSeDevice::program(std::uint32_t address, ByteView data) {
    // Worked in 64 bits so that a block reaching the top of the 32-bit address space does not
    // wrap.
    const std::uint64_t end = std::uint64_t(address) + data.size();
    for (std::uint64_t at = address; at < end;) {
        const auto target = page(std::uint32_t(at));
        if (!target || !target->writable()) {
            return DfuStatus::errTarget;
        }
        // A page with no entry is wholly erased, so only stored pages need their bytes checked.
        if (const auto stored = pages.find(target->start); stored != pages.end()) {
            const std::uint64_t stop = std::min(end, target->end());
            for (std::uint64_t i = at; i < stop; ++i) {
                if (stored->second[i - target->start] != erased) {
                    return DfuStatus::errProg;
                }
            }
        }
        at = target->end();
    }
    for (std::uint64_t at = address; at < end;) {
        const Page target = *page(std::uint32_t(at));
        Bytes& bytes = pages.try_emplace(target.start, Bytes(target.size, erased)).first->second;
        const std::uint64_t stop = std::min(end, target.end());
        std::copy(data.begin() + std::ptrdiff_t(at - address), data.begin() + std::ptrdiff_t(stop - address),
                  bytes.begin() + std::ptrdiff_t(at - target.start));
        at = stop;
    }
    return DfuStatus::ok;
}

// GET_STATUS drives downloads. The first poll after a block carries it out and reports dfuDnbusy,
// and the second reports dfuDnloadIdle or, on failure, dfuError with the failing status. Replies
// are the 6-byte status with a zero poll timeout.
ControlReply DfuSeDevice::getStatus() {
    switch (dfuState) {
    case DfuState::dfuDnloadSync:
        carryOut();
        dfuState = DfuState::dfuDnbusy;
        break;
    case DfuState::dfuDnbusy:
        if (outcome != DfuStatus::ok) {
            dfuState = DfuState::dfuError;
            dfuStatus = outcome;
        } else {
            dfuState = DfuState::dfuDnloadIdle;
        }
        break;
    case DfuState::dfuManifestSync:
        // Not manifestation tolerant and will detach: the device resets away once it has said so.
        gone = true;
        return {ControlReply::Outcome::done,
                {std::uint8_t(DfuStatus::ok), 0, 0, 0, std::uint8_t(DfuState::dfuManifest), 0}};
    default:
        break;
    }
    return {ControlReply::Outcome::done, {std::uint8_t(dfuStatus), 0, 0, 0, std::uint8_t(dfuState), 0}};
}

ControlReply DfuSeDevice::upload(const Setup& setup) {
    // Upload starts from dfuIdle or continues from dfuUploadIdle.
    if (dfuState != DfuState::dfuIdle && dfuState != DfuState::dfuUploadIdle) {
        return stall();
    }
    // Block 0 answers with the command list, which names the three commands this device carries
    // out.
    if (setup.value == 0) {
        dfuState = DfuState::dfuUploadIdle;
        return {ControlReply::Outcome::done,
                cut({0x00, setAddressCommand, eraseCommand, readUnprotectCommand}, setup.length)};
    }
    if (setup.value == 1) {
        return stall();
    }
    const std::uint32_t address = pointer + std::uint32_t(setup.value - 2) * config.transferSize;
    // Faults strike here as they do for downloads, and a stallRead fault strikes only on uploads.
    const auto fault = strike(true, address, setup.length);
    if (fault == Fault::Kind::unplug) {
        gone = true;
        return {ControlReply::Outcome::gone, {}};
    }
    if (fault == Fault::Kind::stallRead) {
        return stall();
    }
    const std::uint64_t end = std::uint64_t(address) + setup.length;
    // Every page the read covers is checked first, and one unreadable page stalls the whole block;
    // errTarget is set after stall() has written errStalledPkt.
    for (std::uint64_t at = address; at < end;) {
        const auto target = page(std::uint32_t(at));
        if (!target || !target->readable()) {
            stall();
            dfuStatus = DfuStatus::errTarget;
            return {ControlReply::Outcome::stall, {}};
        }
        at = target->end();
    }
    // A block shorter than the transfer size ends the upload and returns to dfuIdle.
    dfuState = setup.length < config.transferSize ? DfuState::dfuIdle : DfuState::dfuUploadIdle;
    // Bytes of pages that were never written stay erased.
    Bytes out(setup.length, erased);
    for (std::uint64_t at = address; at < end;) {
        const Page target = *page(std::uint32_t(at));
        const std::uint64_t stop = std::min(end, target.end());
        if (const auto stored = pages.find(target.start); stored != pages.end()) {
            std::copy(stored->second.begin() + std::ptrdiff_t(at - target.start),
                      stored->second.begin() + std::ptrdiff_t(stop - target.start),
                      out.begin() + std::ptrdiff_t(at - address));
        }
        at = stop;
    }
    return {ControlReply::Outcome::done, std::move(out)};
}

// Page lookup in the current alt's layout only; every host transfer and command goes through this.
std::optional<Page> DfuSeDevice::page(std::uint32_t address) const {
    return config.alts[alt].pageAt(address);
}

// Page lookup across the layouts of all alts, where the first match wins; preload and memory use
// it, since they work apart from any alt.
std::optional<Page> DfuSeDevice::anyPage(std::uint32_t address) const {
    for (const FlashLayout& layout : config.alts) {
        if (const auto found = layout.pageAt(address)) {
            return found;
        }
    }
    return std::nullopt;
}

// Finds the first injected fault, in list order, whose address lies in [address, address + length)
// and whose kind fits the direction: unplug fits both, stallRead fits only uploads and any other
// kind fits only downloads. The fault is removed, so each one strikes once.
std::optional<Fault::Kind> DfuSeDevice::strike(bool uploading, std::uint32_t address, std::size_t length) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        const bool direction =
            it->kind == Fault::Kind::unplug || (it->kind == Fault::Kind::stallRead) == uploading;
        if (direction && it->address >= address &&
            std::uint64_t(it->address) < std::uint64_t(address) + length) {
            const Fault::Kind kind = it->kind;
            faults.erase(it);
            return kind;
        }
    }
    return std::nullopt;
}

// Alt selection from outside the control path, held to the same rules as SET_INTERFACE and refused
// once the device is gone.
bool DfuSeDevice::selectAlt(std::uint8_t interface, std::uint8_t setting) {
    std::lock_guard lock(mutex);
    if (gone || interface != 0 || setting >= config.alts.size()) {
        return false;
    }
    alt = setting;
    return true;
}

// Writes straight into the page map with no erase or protection checks; an address outside every
// layout throws, after the pages before it have already been written.
void DfuSeDevice::preload(std::uint32_t address, ByteView bytes) {
    std::lock_guard lock(mutex);
    const std::uint64_t end = std::uint64_t(address) + bytes.size();
    for (std::uint64_t at = address; at < end;) {
        const auto target = anyPage(std::uint32_t(at));
        if (!target) {
            throw std::out_of_range("preload outside the flash layout");
        }
        Bytes& stored = pages.try_emplace(target->start, Bytes(target->size, erased)).first->second;
        const std::uint64_t stop = std::min(end, target->end());
        std::copy(bytes.begin() + std::ptrdiff_t(at - address),
                  bytes.begin() + std::ptrdiff_t(stop - address),
                  stored.begin() + std::ptrdiff_t(at - target->start));
        at = stop;
    }
}

// Reads across all layouts whatever the alt; unmapped addresses are skipped one byte at a time
// and, like unwritten pages, read as erased.
Bytes DfuSeDevice::memory(std::uint32_t address, std::uint32_t length) const {
    std::lock_guard lock(mutex);
    Bytes out(length, erased);
    const std::uint64_t end = std::uint64_t(address) + length;
    for (std::uint64_t at = address; at < end;) {
        const auto target = anyPage(std::uint32_t(at));
        if (!target) {
            ++at;
            continue;
        }
        const std::uint64_t stop = std::min(end, target->end());
        if (const auto stored = pages.find(target->start); stored != pages.end()) {
            std::copy(stored->second.begin() + std::ptrdiff_t(at - target->start),
                      stored->second.begin() + std::ptrdiff_t(stop - target->start),
                      out.begin() + std::ptrdiff_t(at - address));
        }
        at = stop;
    }
    return out;
}

void DfuSeDevice::inject(Fault fault) {
    std::lock_guard lock(mutex);
    faults.push_back(fault);
}

void DfuSeDevice::clearFaults() {
    std::lock_guard lock(mutex);
    faults.clear();
}

bool DfuSeDevice::vanished() const {
    std::lock_guard lock(mutex);
    return gone;
}

// Reset after a vanish: the state machine, the alt and the pointer start over, while the flash
// contents, pending faults and request log are kept.
void DfuSeDevice::powerUp() {
    std::lock_guard lock(mutex);
    gone = false;
    dfuState = DfuState::dfuIdle;
    dfuStatus = DfuStatus::ok;
    alt = 0;
    pointer = 0;
    pending.clear();
    outcome = DfuStatus::ok;
}

// Returns a copy of the log taken under the lock.
std::vector<Request> DfuSeDevice::requests() const {
    std::lock_guard lock(mutex);
    return log;
}

void DfuSeDevice::clearRequests() {
    std::lock_guard lock(mutex);
    log.clear();
}

DfuState DfuSeDevice::state() const {
    std::lock_guard lock(mutex);
    return dfuState;
}

} // namespace DfuEmulator
