#pragma once

// Runs of a widget test program at another scale factor. The scale factor of the screen is read once,
// when the application starts, so a test that compares scales runs itself again in a new run of its
// program for each one:
//
//     if (TestSupport::inScaledRun()) {
//         TestSupport::reportFromScaledRun(whatThisScaleGives());
//         return;
//     }
//     const auto atTwo = TestSupport::runAtScale("2");   // nothing, and a failure added, if it failed
//
// The run at the other scale runs only the current test; its own checks fail the run, and so the test.

#include <QByteArray>
#include <QString>
#include <optional>

namespace TestSupport {

// Whether this program runs a test for another run at another scale factor.
bool inScaledRun();
// In such a run: hands `result` to the test that started it.
void reportFromScaledRun(const QByteArray& result);
// Runs the current test again with QT_SCALE_FACTOR `scale` and gives what it reported (empty when it
// reported nothing). Nothing, with a failure added to the current test, when the run failed or did not end.
std::optional<QByteArray> runAtScale(const QString& scale);

} // namespace TestSupport
