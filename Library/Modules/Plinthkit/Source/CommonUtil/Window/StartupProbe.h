#pragma once

// The start-up benchmark's view into a program, inert unless it is asked for. Start-up is timed and its
// memory read from outside the process; what the outside cannot see is the moment the first window is on
// screen, so the program says it:
//
//     NOLVANE_STARTUP_PROBE=1 program        writes "first-window <ns>" once its first top-level window
//                                            has been exposed and painted, then quits
//     NOLVANE_STARTUP_PROBE=menu:Help ...    then also clicks the first item of the menu-bar menu "Help"
//                                            and writes "menu-loaded <ns> ok" (or "failed") once a widget
//                                            that loads a page (a web view's loadFinished) has loaded it
//
// <ns> is CLOCK_MONOTONIC in nanoseconds, the clock the benchmark reads before it starts the program.
// After each line the process stops itself (SIGSTOP), so that the benchmark reads its memory from /proc
// at that very moment; SIGCONT lets it go on. Without the variable nothing is installed.
//
// The program's own start-up and the bare window the benchmark compares it with both install it; it
// needs nothing but Qt.

#include <QByteArray>
#include <QString>
#include <functional>

namespace Plinthkit {

class StartupProbe {
public:
    StartupProbe() = delete;

    static constexpr const char* variable = "NOLVANE_STARTUP_PROBE";

    // Reports one line (without its line end).
    using Report = std::function<void(const QByteArray& line)>;
    // Ends the program with a status.
    using Quit = std::function<void(int status)>;

    // Installs the probe on the application when the variable is set: lines go to standard output, each
    // followed by the stop. Call once the application object exists, before the first window shows.
    static void installIfAsked(Quit quit);

    // Installs the probe for `request` (the variable's value) with its own report. A menu or item that
    // is not there is written to standard error and ends the program with status 1.
    static void install(const QString& request, Report report, Quit quit);
};

} // namespace Plinthkit
