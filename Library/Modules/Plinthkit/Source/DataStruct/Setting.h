#pragma once

// A value that any thread reads and that tests (or a tool) replace for a while: the time-outs and pauses
// of a component, and the seams below the code (the HID transport, the resource folder, the device
// description table). A component keeps its values in one struct and one Setting of it:
//
//     struct HidUtilsSettings { std::chrono::milliseconds exFlashRereadPause{300}; int exFlashRereads = 10;
//     }; static Plinthkit::Setting<HidUtilsSettings>& HidUtils::settings();   // defined once, in its .cpp
//
//     const HidUtilsSettings timing = HidUtils::settings().get();           // a copy, read under the lock
//     const auto quick = HidUtils::settings().overrideWith({1ms, 10});     // a test: until `quick` goes
//     Plinthkit::Override<HidUtilsSettings> quick = ...;                   // the same, as a fixture member
//
// An override puts back what was there when it was made, so overrides nest (end them in the reverse
// order). Values are handed out as copies (a seam as a shared_ptr), so nothing read from a Setting
// dangles when an override ends; and a Setting is made once and never destroyed
// (`static auto* setting = new Setting<T>;`), so a worker that reads it late in the process never finds
// it gone.

#include <mutex>
#include <utility>

namespace Plinthkit {

template <typename T> class Setting {
public:
    Setting() = default;
    explicit Setting(T initial)
        : value(std::move(initial)) {}
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

    T get() const {
        std::lock_guard lock(mutex);
        return value;
    }

    // Replaces the value for good (an installation that needs other timings).
    void set(T replacement) {
        std::lock_guard lock(mutex);
        value = std::move(replacement);
    }

    // The replacement while it lives; its end puts back the value it found.
    class [[nodiscard]] Override {
    public:
        Override(Setting& setting, T replacement)
            : setting(&setting)
            , previous(setting.exchange(std::move(replacement))) {}
        ~Override() {
            if (setting != nullptr) {
                setting->exchange(std::move(previous));
            }
        }
        Override(Override&& other) noexcept
            : setting(std::exchange(other.setting, nullptr))
            , previous(std::move(other.previous)) {}
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;
        Override& operator=(Override&&) = delete;

    private:
        Setting* setting;
        T previous;
    };

    Override overrideWith(T replacement) { return Override(*this, std::move(replacement)); }

private:
    T exchange(T replacement) {
        std::lock_guard lock(mutex);
        return std::exchange(value, std::move(replacement));
    }

    mutable std::mutex mutex;
    T value{};
};

template <typename T> using Override = typename Setting<T>::Override;

} // namespace Plinthkit
