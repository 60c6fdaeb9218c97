/*
 * Backs the parameter and picture commands with a StoredParameters record and a pending picture
 * buffer, both held in one DeviceMemory under its mutex. `install` registers the handlers on the
 * device. Reads encode a field as 16-bit words. Writes decode an exactly sized payload into the
 * field a selector picks, but only while a parameter start is open. Picture sections append to the
 * pending buffer in numbered order until the final request moves it into the device state's
 * picture stream.
 */
#include "Emulator/DeviceMemory.h"

#include <algorithm>

namespace Emulator {
namespace {

// Appends each word in array order; a scalar field is passed as a one-element array.
template <std::size_t N> Bytes wordsPayload(const std::array<std::uint16_t, N>& words) {
    Bytes payload;
    for (const auto word : words) {
        Plinthkit::append(payload, word);
    }
    return payload;
}

// The words of a write request, when it holds exactly N of them.
template <std::size_t N> std::optional<std::array<std::uint16_t, N>> wordsOf(const HidPack& request) {
    // Exactly two bytes per word: 10 bytes for the five TCR words, 22 for a temperature curve's
    // unit plus ten points.
    if (request.data().size() != 2 * N) {
        return std::nullopt;
    }
    std::array<std::uint16_t, N> words{};
    for (std::size_t i = 0; i < N; ++i) {
        words[i] = Plinthkit::getNum<std::uint16_t>(request.data(), 2 * i);
    }
    return words;
}

std::vector<HidPack> ack(const HidPack& request) {
    return {HidPack(request.command(), Bytes{HidPack::ackByte})};
}
std::vector<HidPack> nak(const HidPack& request) {
    return {HidPack(request.command(), Bytes{DeviceEmulator::negativeAckByte})};
}

} // namespace

std::shared_ptr<DeviceMemory> DeviceMemory::install(DeviceEmulator& device, StoredParameters initial) {
    // The handlers below hold copies of this shared pointer, which keeps the memory alive.
    auto memory = std::make_shared<DeviceMemory>();
    memory->stored = std::move(initial);
    using Stored = StoredParameters;

    // Used only inside install, so capturing the device by reference is enough. Each handler
    // answers with the current field, whatever the request payload.
    const auto reader = [&device, memory](HidCommand command, auto payloadOf) {
        device.setHandler(command, [memory, payloadOf](const HidPack& request, DeviceState&) {
            std::lock_guard lock(memory->mutex);
            return std::vector<HidPack>{HidPack(request.command(), payloadOf(memory->stored))};
        });
    };
    reader(HidCommand::readTcr, [](const Stored& s) { return wordsPayload(s.tcr); });
    reader(HidCommand::readPower, [](const Stored& s) { return wordsPayload(s.power); });
    reader(HidCommand::readLcdLight, [](const Stored& s) { return wordsPayload(std::array{s.lcdLight}); });
    reader(HidCommand::readPowerLine, [](const Stored& s) { return wordsPayload(s.powerLine); });
    reader(HidCommand::readTemperatureLine,
           [](const Stored& s) { return wordsPayload(s.temperatureLines[0]); });
    reader(HidCommand::readTemperatureLine2,
           [](const Stored& s) { return wordsPayload(s.temperatureLines[1]); });
    reader(HidCommand::readTemperatureLine3,
           [](const Stored& s) { return wordsPayload(s.temperatureLines[2]); });
    reader(HidCommand::readVoltageLine, [](const Stored& s) { return wordsPayload(s.voltageLine); });

    // A write stores its words into the field that `target` picks, inside a started parameter write.
    const auto writer = [&device, memory](HidCommand command, auto target) {
        device.setHandler(command, [memory, target](const HidPack& request, DeviceState&) {
            std::lock_guard lock(memory->mutex);
            auto& field = target(memory->stored);
            // The word count comes from the field's array size, so one writer serves fields of 5,
            // 10 and 11 words.
            const auto words = wordsOf<std::tuple_size_v<std::decay_t<decltype(field)>>>(request);
            // The field reference is taken first but assigned only after both checks pass, so a
            // refused write changes nothing.
            if (!memory->stored.writing || !words) {
                return nak(request);
            }
            field = *words;
            return ack(request);
        });
    };
    writer(
        HidCommand::writeTcr, [](Stored & s) -> auto& { return s.tcr; });
    writer(
        HidCommand::writePower, [](Stored & s) -> auto& { return s.power; });
    writer(
        HidCommand::writePowerLine, [](Stored & s) -> auto& { return s.powerLine; });
    writer(
        HidCommand::writeTemperatureLine, [](Stored & s) -> auto& { return s.temperatureLines[0]; });
    writer(
        HidCommand::writeTemperatureLine2, [](Stored & s) -> auto& { return s.temperatureLines[1]; });
    writer(
        HidCommand::writeTemperatureLine3, [](Stored & s) -> auto& { return s.temperatureLines[2]; });
    writer(
        HidCommand::writeVoltageLine, [](Stored & s) -> auto& { return s.voltageLine; });
    // lcdLight is a single word, not an array, so it gets its own handler that decodes one word.
    device.setHandler(HidCommand::writeLcdLight, [memory](const HidPack& request, DeviceState&) {
        std::lock_guard lock(memory->mutex);
        const auto words = wordsOf<1>(request);
        if (!memory->stored.writing || !words) {
            return nak(request);
        }
        memory->stored.lcdLight = (*words)[0];
        return ack(request);
    });
    device.setHandler(HidCommand::writeParameterStart, [memory](const HidPack& request, DeviceState&) {
        std::lock_guard lock(memory->mutex);
        // A start while a write is already open just counts again; writing stays set until an end.
        ++memory->stored.starts;
        memory->stored.writing = true;
        return ack(request);
    });
    device.setHandler(HidCommand::writeParameterEnd, [memory](const HidPack& request, DeviceState&) {
        std::lock_guard lock(memory->mutex);
        ++memory->stored.ends;
        memory->stored.writing = false;
        return ack(request);
    });

    device.setHandler(HidCommand::writePicture(0), [memory](const HidPack& request, DeviceState&) {
        std::lock_guard lock(memory->mutex);
        const auto data = request.data();
        // An empty payload has no section number.
        if (data.empty()) {
            return nak(request);
        }
        // Only the next number continues the pending picture (after section 255 that is 0 again); a section
        // 0 out of turn starts a new one, so a write that failed part-way leaves nothing behind that would
        // refuse the next write.
        const auto next = static_cast<std::uint8_t>(memory->sections);
        // With 3 sections taken, next is 3: a 0 restarts the picture, and a 5 is refused.
        if (data[0] != next && data[0] == 0) {
            memory->pendingPicture.clear();
            memory->sections = 0;
        } else if (data[0] != next) {
            return nak(request);
        }
        // The section byte is dropped; only the bytes after it are kept.
        memory->pendingPicture.insert(memory->pendingPicture.end(), data.begin() + 1, data.end());
        ++memory->sections;
        return ack(request);
    });
    device.setHandler(HidCommand::writePictureFinal, [memory](const HidPack& request, DeviceState& state) {
        std::lock_guard lock(memory->mutex);
        // Takes no payload and checks no count. The buffer is cleared after the move because a
        // moved-from vector's contents are unspecified.
        state.pictureStream = std::move(memory->pendingPicture);
        memory->pendingPicture.clear();
        // Kept for sectionsWritten before the count restarts for the next picture.
        memory->lastSections = memory->sections;
        memory->sections = 0;
        return ack(request);
    });
    return memory;
}

StoredParameters DeviceMemory::parameters() const {
    std::lock_guard lock(mutex);
    return stored;
}

void DeviceMemory::setParameters(const StoredParameters& parameters) {
    std::lock_guard lock(mutex);
    stored = parameters;
}

int DeviceMemory::sectionsWritten() const {
    std::lock_guard lock(mutex);
    return lastSections;
}

} // namespace Emulator
