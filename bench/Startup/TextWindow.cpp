// The window the program's start-up is held against: a Qt program that shows a main window with a menu
// bar and a line of text, and does nothing else. Unlike the empty window, it sets up fonts and lays out
// and draws text, as every real window does before it is first on screen.
#include "Plinthkit/Source/CommonUtil/Window/StartupProbe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Plinthkit::StartupProbe::installIfAsked([](int status) { QCoreApplication::exit(status); });
    QMainWindow window;
    window.menuBar()
        ->addMenu(QStringLiteral("&File"))
        ->addAction(QStringLiteral("&Quit"), &app, &QCoreApplication::quit);
    window.setCentralWidget(new QLabel(QStringLiteral("No device is connected.")));
    window.resize(960, 640);
    window.show();
    return QApplication::exec();
}
