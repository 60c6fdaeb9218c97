// Saves what the X display shows as a PNG file: ScreenGrab FILE. Run on the display to grab (DISPLAY),
// beside the program under test; exits 0 when the file was written.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    if (argc != 2 || QGuiApplication::primaryScreen() == nullptr) {
        std::fprintf(stderr, "usage: ScreenGrab FILE (on an X display)\n");
        return 2;
    }
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    return !shot.isNull() && shot.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
