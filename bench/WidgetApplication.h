#pragma once

// The QApplication of a benchmark of widgets, offscreen unless the environment names a platform; made on
// the first call and never destroyed: Qt's own statics are gone by the time a static application would go
// at exit.

#include <QApplication>

namespace BenchSupport {

inline QApplication& widgetApplication() {
    static int argc = 1;
    static char name[] = "NolvaneBench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static QApplication* const app = new QApplication(argc, argv);
    return *app;
}

} // namespace BenchSupport
