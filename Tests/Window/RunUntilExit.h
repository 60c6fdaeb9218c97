#pragma once

#include "Patience.h"

#include <QEventLoop>
#include <QTimer>
#include <chrono>

namespace NolvaneTest {

// Runs an event loop as the program's main loop would, until the program is told to end: the status it
// was told to end with, or -1 when nothing ended it within `timeoutMs`.
inline int runUntilExit(int timeoutMs = TestSupport::patientMs(std::chrono::seconds(10))) {
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.exit(-1); });
    return loop.exec();
}

} // namespace NolvaneTest
