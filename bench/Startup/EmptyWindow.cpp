// The bare window that the program's start-up is compared with: a Qt program that shows an empty main
// window and does nothing else. The start-up benchmark also builds it linked to the program's libraries
// (used for nothing) to show what each of them costs at start.
#include "Plinthkit/Source/CommonUtil/Window/StartupProbe.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Plinthkit::StartupProbe::installIfAsked([](int status) { QCoreApplication::exit(status); });
    QMainWindow window;
    window.resize(960, 640);
    window.show();
    return QApplication::exec();
}
