// The help page as the user sees it: the real web view (the private module), under a display, showing the
// program's own help document from the page's server.

#include "NvKit/Source/Controller/Help/HelpViewController.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "Window/AlertRecorder.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QMutex>
#include <QOpenGLContext>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <string_view>
#include <unistd.h>

namespace {

// The program's help page as the program will make it: its archive in a resource folder of its own.
class ProgramHelpPage : public NvKit::HelpViewController {
protected:
    std::filesystem::path helpBundle() const override { return NOLVANE_HELP_BUNDLE; }
};

struct Looks {
    double inkShare = 0;         // of pixels that are not the page's white
    int colours = 0;             // distinct colours
    bool currentPageTab = false; // the highlighted "Start" link of the page's navigation
};

bool mapped(const char* library) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

Looks looksOf(const QImage& shot) {
    Looks looks;
    QSet<QRgb> colours;
    qint64 ink = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb pixel = shot.pixel(x, y) & RGB_MASK;
            colours.insert(pixel);
            ink += pixel != 0xffffff ? 1 : 0;
            looks.currentPageTab = looks.currentPageTab || pixel == 0x005a9e;
        }
    }
    looks.inkShare = double(ink) / (qint64(shot.width()) * shot.height());
    looks.colours = int(colours.size());
    return looks;
}

// Records the warnings (and worse) that Qt's message handler gets while it lives, from any thread, and
// passes every message on.
class WarningRecorder {
public:
    WarningRecorder() {
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                if (type != QtDebugMsg && type != QtInfoMsg) {
                    const QMutexLocker locker(&mutex);
                    recorded.append(message.trimmed());
                }
                previous(type, context, message);
            });
    }
    ~WarningRecorder() { qInstallMessageHandler(previous); }
    WarningRecorder(const WarningRecorder&) = delete;
    WarningRecorder& operator=(const WarningRecorder&) = delete;

    QStringList warnings() const {
        const QMutexLocker locker(&mutex);
        return recorded;
    }

private:
    static inline QtMessageHandler previous = nullptr;
    static inline QMutex mutex;
    static inline QStringList recorded;
};

} // namespace

TEST(HelpWebView, TheStartPageOfTheHelpRendersInTheWebView) {
    // The engine starts with this page: it finds what it needs, and says nothing of what it lacks.
    WarningRecorder messages;
    const bool flagsGiven = qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS");
    QTemporaryDir caches;
    ASSERT_TRUE(caches.isValid());
    const auto cachesFolder = NvKit::PathUtils::cachesFolderOverride().overrideWith(
        std::filesystem::path(caches.path().toStdString()));
    NolvaneTest::AlertRecorder alerts;

    // What the page needs comes with it: its server's module, the engine's shared context.
    EXPECT_FALSE(mapped("libNvKitHelpServer.so"));
    EXPECT_EQ(QOpenGLContext::globalShareContext(), nullptr);

    QMainWindow window;
    auto* page = new ProgramHelpPage;
    window.setCentralWidget(page);
    window.resize(960, 640);
    window.show();
    QWidget* view = page->mainWebview();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(mapped("libNvKitHelpServer.so"));
    EXPECT_NE(QOpenGLContext::globalShareContext(), nullptr);
    EXPECT_STREQ(view->metaObject()->className(), "QWebEngineView");
    // As root the engine runs only without its sandbox; flags a user gave are theirs.
    if (!flagsGiven) {
        EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), geteuid() == 0 ? "--no-sandbox --disable-gpu" : "");
    }
    // The load was started while the page showed and reports back through the event loop only.
    QSignalSpy loaded(view, SIGNAL(loadFinished(bool)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(60000)) << "the start page never finished loading";
    EXPECT_TRUE(loaded.first().at(0).toBool());
    EXPECT_EQ(alerts.count(), 0U);
    EXPECT_EQ(view->property("url").toUrl(), page->startPageUrl());
    EXPECT_EQ(view->property("title").toString(), "Nolvane Help");

    // What reaches the screen follows the load by a few frames.
    QImage shot;
    Looks looks;
    for (int attempt = 0; attempt < 100 && !looks.currentPageTab; ++attempt) {
        QTest::qWait(100);
        shot = window.screen()->grabWindow(window.winId()).toImage();
        looks = looksOf(shot);
    }
    shot.save(QStringLiteral(NOLVANE_SCREENSHOT));
    EXPECT_TRUE(looks.currentPageTab) << "no highlighted Start link in " << NOLVANE_SCREENSHOT;
    EXPECT_GT(looks.inkShare, 0.05) << NOLVANE_SCREENSHOT;
    EXPECT_GT(looks.colours, 20) << NOLVANE_SCREENSHOT;
    EXPECT_TRUE(messages.warnings().isEmpty()) << messages.warnings().join(QLatin1Char('\n')).toStdString();
}

namespace {

// Mesa's OpenGL libraries are unloaded when the application ends, and what they still held then has lost
// its last reference: the leak check at exit would count it as the test's. Kept loaded, it is not.
void keepOpenGlDriversLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const std::string_view name = info->dlpi_name;
            if (name.find("_dri.so") != std::string_view::npos ||
                name.find("libGLX_mesa") != std::string_view::npos) {
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

} // namespace

// As the program starts: nothing is asked for the web engine before the application object is made.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    keepOpenGlDriversLoaded();
    return status;
}
