#pragma once

// While a firmware download runs, no page starts device traffic of its own: the device is in the middle
// of a switch to its bootloader and back, or of writing its flash, and a read sent meanwhile would at
// best fail and at worst come between two records. A page that wants to read asks the gate; the ask runs
// at once when no download runs, and otherwise once after every running download has ended, in success
// or in failure. Asks made meanwhile fold into one per asking object.
//
//     auto running = std::make_shared<DownloadGate::Download>(DownloadGate::begin());  // the download page
//     ...                                    // running->end() when the chain ends, or when it is dropped
//     DownloadGate::whenIdle(this, [this] { read(); });                                  // a reading page
//
// begin() and whenIdle() are for the main thread. A Download may end on any thread (the last step of a
// chain may be dropped on a worker); the waiting asks then run on the main thread, from its event loop.

#include <QObject>
#include <functional>

namespace Nolvane {

class DownloadGate {
public:
    DownloadGate() = delete;

    // One running download: the gate is closed from begin() until end() or the destruction of the last
    // Download that holds it (so a download whose page goes still ends).
    class Download {
    public:
        Download() = default;
        ~Download();
        Download(Download&& other) noexcept;
        Download& operator=(Download&& other) noexcept;
        Download(const Download&) = delete;
        Download& operator=(const Download&) = delete;

        // Marks the download ended; later calls do nothing.
        void end();
        bool running() const { return held; }

    private:
        friend class DownloadGate;
        explicit Download(bool running)
            : held(running) {}
        bool held = false;
    };

    // Marks a download running until the Download given ends.
    [[nodiscard]] static Download begin();

    // Whether any download runs now.
    static bool isDownloading();

    // Runs `work` now when no download runs. Otherwise it waits until the gate opens and then runs once, on
    // the main thread, while `context` lives; a later ask of the same context while it waits takes its
    // place, so repeated asks run as one.
    static void whenIdle(QObject* context, std::function<void()> work);
};

} // namespace Nolvane
