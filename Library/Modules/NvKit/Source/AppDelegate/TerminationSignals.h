#pragma once

// SIGTERM and SIGINT end the program through its event loop, like a quit from the user, so the working
// folder is removed on the way out. The handler itself only writes a byte into a socket pair; the event
// loop reads it and does the rest.

#include <QObject>
#include <functional>

namespace NvKit {

class TerminationSignals {
public:
    TerminationSignals() = delete;

    // Catches both signals from now on. Called first thing in main, before the application object, so a
    // signal that arrives while the program is still starting is kept until the loop runs.
    static void catchSignals();

    // Once the application object exists: every signal that arrives is read off the socket (so it is
    // handled once, not again and again) and `onSignal` runs on the main thread, in whichever event loop
    // runs then, a dialog's own loop too.
    static void deliverTo(QObject* context, std::function<void()> onSignal);
};

} // namespace NvKit
