#pragma once

// The one way the program ends: always through its event loop, so the delegate's exit step (removing the
// working folder) runs however the end was asked for: by the user, by a termination signal, or by a fault
// the program cannot go on with.

#include <QString>

namespace Plinthkit {

class ProgramExit {
public:
    ProgramExit() = delete;

    // Ends the program with `status`, or with the higher status a stop asked for earlier. Every dialog
    // that is still open is closed first, so one that runs a loop of its own (an application-modal box)
    // returns; the handlers of alerts and panels closed this way do not run. The main loop is then left,
    // also when it has not started yet (the exit waits for it). Main thread only.
    static void quit(int status = 0);

    // A fault the program cannot go on with (a broken installation, a working folder that cannot be
    // made): `message` goes to standard error, then, when someone can answer, it is shown as the alert
    // "Error" (a sheet of the front window, or free-standing when no window is up), and the program ends
    // with `status` when that alert is closed; without anyone to answer it ends at once. A second stop
    // while the first alert is up only writes its message. Main thread only.
    static void stop(const QString& message, int status = 1);

    // Whether the program is on its way out: quit was called.
    static bool isQuitting();
    // The status the program ends with so far: 0 unless a stop or quit asked for another.
    static int status();
};

} // namespace Plinthkit
