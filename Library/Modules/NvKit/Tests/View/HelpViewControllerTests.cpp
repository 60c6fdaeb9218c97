// The help page without the web engine: its web view is a stand-in that records what it was told to load,
// and its server is asked as a web view asks it.

#include "LocalClients/HttpClient.h"
#include "NvKit/Source/Controller/Help/HelpServer.h"
#include "NvKit/Source/Controller/Help/HelpViewController.h"
#include "NvKit/Source/Controller/Help/WebViewModule.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "Window/AlertRecorder.h"
#include "Window/RunUntilExit.h"
#include "ZipFixtures.h"

#include <QDir>
#include <QMainWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using NolvaneTest::HttpClient;
using NolvaneTest::httpGet;
using NvKit::HelpViewController;
using NvKit::PathUtils;
using NvKitTest::ZipEntry;

// Copies the characters of `text` as bytes, for the contents of zip entries.
Plinthkit::Bytes bytesOf(std::string_view text) {
    return Plinthkit::Bytes(text.begin(), text.end());
}

// Parent folders are made first, so tests can write into folders that do not exist yet. `trunc`
// replaces any earlier content.
void writeText(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The web view module's stand-in: plain widgets, and every address it was told to load.
class RecordingWebView : public NvKit::WebViewModule {
public:
    // A plain child of `parent`, so tests can check which widget holds the page's view.
    QWidget* makeView(QWidget* parent) override { return new QWidget(parent); }
    // Records the address instead of loading it. Tests count `loads` to tell whether the page
    // tried to show anything.
    void load(QWidget*, const QUrl& url) override { loads.push_back(url); }
    std::vector<QUrl> loads;
};

class TestHelpPage : public HelpViewController {
public:
    // With no bundle, `helpBundle()` falls back to the base class's own folder.
    TestHelpPage(std::optional<fs::path> bundle, RecordingWebView& web)
        : bundle(std::move(bundle))
        , web(web) {}

protected:
    fs::path helpBundle() const override { return bundle ? *bundle : HelpViewController::helpBundle(); }
    // Hands out the recording module held by reference, so `web` must outlive the page.
    NvKit::WebViewModule* webViewModule() const override { return &web; }

private:
    std::optional<fs::path> bundle;
    RecordingWebView& web;
};

// A port held by a listening socket of the test, so that no server can bind it.
class HeldPort {
public:
    explicit HeldPort(std::uint32_t port) {
        socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // As a server would: a port whose last connections are still winding down counts as free.
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // `held` is true only when both bind and listen succeed on loopback. Any failure leaves
        // the port counted as not held.
        held = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(socket, 1) == 0;
    }
    ~HeldPort() { ::close(socket); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    bool held = false;

private:
    int socket = -1;
};

// A port counts as free when a fresh socket can bind and listen on it. That socket closes when the
// temporary is destroyed at the end of the call, which frees the port again.
bool isFree(std::uint32_t port) {
    return HeldPort(port).held;
}

// Holds `count` consecutive ports from a base in the page's own range, after which `free` more are free.
struct HeldPorts {
    // Up to 50 tries, each with a random base in [10000, 40000). A try succeeds when ports base …
    // base+count−1 are held and the next `free` ports can be bound. For example, (10, 1) holds
    // base … base+9 and finds base+10 free.
    HeldPorts(int count, int free) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            // Clearing destroys the ports held in a failed try, which closes their sockets before
            // the next base is drawn.
            ports.clear();
            base = 10000 + QRandomGenerator::global()->bounded(30000);
            bool all = true;
            for (int i = 0; i < count && all; ++i) {
                all = ports.emplace_back(std::make_unique<HeldPort>(base + i))->held;
            }
            for (int i = 0; i < free && all; ++i) {
                all = isFree(base + count + i);
            }
            if (all) {
                return;
            }
        }
        // After 50 failed tries the test is marked failed, but the object keeps the last base
        // drawn.
        ADD_FAILURE() << "found no run of " << count + free << " free ports";
    }
    std::uint32_t base = 0;
    std::vector<std::unique_ptr<HeldPort>> ports;
};

// Holds nothing; it only finds a base that can be bound.
std::uint32_t freePort() {
    return HeldPorts(0, 1).base;
}

bool threadNamed(const std::string& name) {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        // Each thread's name is read from its comm file. The trailing newline is stripped before
        // comparing.
        std::string comm = readText(task.path() / "comm");
        if (!comm.empty() && comm.back() == '\n') {
            comm.pop_back();
        }
        if (comm == name) {
            return true;
        }
    }
    return false;
}

class HelpPageTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.isValid());
        // The archive holds two files at the root, a folder entry "guide/" and a file inside that
        // folder.
        NvKitTest::writeZip(bundle() / "help.zip", {
                                                       {"index.html", bytesOf(startPage), {}},
                                                       {"style.css", bytesOf("body { margin: 0; }"), {}},
                                                       {"guide/", {}, {}},
                                                       {"guide/index.html", bytesOf("<p>guide</p>"), {}},
                                                   });
    }
    fs::path caches() const { return fs::path(scratch.path().toStdString()) / "caches"; }
    // The folder is created on every call, so callers can write into it at once.
    fs::path bundle() const {
        const fs::path folder = fs::path(scratch.path().toStdString()) / "bundle";
        fs::create_directories(folder);
        return folder;
    }
    // The folder where the tests look for what the page unpacked from the archive.
    fs::path helpFolder() const { return caches() / "work" / "help"; }

    // Shows a help page on `port` with the archive of `helpBundle` (none: the page's default), as the
    // program's window would.
    TestHelpPage& open(std::uint32_t port, std::optional<fs::path> helpBundle) {
        // The window takes the page as its central widget and owns it, so `close()`, which
        // destroys the window, destroys the page too.
        auto* page = new TestHelpPage(std::move(helpBundle), web);
        page->setPort(port);
        window = std::make_unique<QMainWindow>();
        window->setCentralWidget(page);
        window->show();
        return *page;
    }
    TestHelpPage& open(std::uint32_t port) { return open(port, bundle()); }
    void close() { window.reset(); }

    const std::string startPage = "<!DOCTYPE html><title>Help</title><p>start page</p>";
    QTemporaryDir scratch;
    // `scratch` is declared first, so it exists before `caches()` is called here. `window` is
    // declared last, so it is destroyed first, and the page is gone before `web` and `alerts` are.
    const Plinthkit::Override<std::optional<fs::path>> cachesFolder =
        PathUtils::cachesFolderOverride().overrideWith(caches());
    RecordingWebView web;
    NolvaneTest::AlertRecorder alerts;
    std::unique_ptr<QMainWindow> window;
};

// Exactly one alert, a warning with these texts, shown over a window.
void expectTheOneFailureAlert(const NolvaneTest::AlertRecorder& alerts) {
    ASSERT_EQ(alerts.count(), 1U);
    EXPECT_EQ(alerts.last().title, "Warning");
    EXPECT_EQ(alerts.last().message, "Sorry, failed to open!");
    EXPECT_EQ(alerts.last().style, Plinthkit::AlertStyle::warning);
    EXPECT_TRUE(alerts.last().hadWindow);
}

} // namespace

TEST_F(HelpPageTest, AFreeDrawnPortIsKeptAndTheStartPageLoadedFromIt) {
    RecordingWebView unused;
    // A page that is never opened already has a port drawn from [10000, 40000).
    const TestHelpPage drawn(bundle(), unused);
    EXPECT_GE(drawn.port(), 10000U);
    EXPECT_LT(drawn.port(), 40000U);

    const std::uint32_t port = freePort();
    TestHelpPage& page = open(port);
    EXPECT_EQ(page.port(), port);
    EXPECT_EQ(alerts.count(), 0U);
    ASSERT_NE(page.mainWebview(), nullptr);
    EXPECT_EQ(page.mainWebview()->parentWidget(), &page);
    ASSERT_EQ(web.loads.size(), 1U);
    // One load, of the root address on the kept port.
    EXPECT_EQ(web.loads[0], QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));

    auto start = httpGet(port, "/");
    ASSERT_TRUE(start) << start.error;
    EXPECT_EQ(start.status, 200U);
    EXPECT_EQ(start.body, startPage);
    EXPECT_EQ(start.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(start.header("Cache-Control"), "max-age=3600");
}

TEST_F(HelpPageTest, TakenPortsAreSkippedUpToTenTimesAndThePortKeepsTheLastOneTried) {
    // Ports base … base+9 are held and base+10 is free. The page skips ten ports and settles on
    // base+10.
    const HeldPorts taken(10, 1);
    TestHelpPage& page = open(taken.base);
    EXPECT_EQ(page.port(), taken.base + 10);
    EXPECT_EQ(alerts.count(), 0U);
    ASSERT_EQ(web.loads.size(), 1U);
    EXPECT_EQ(web.loads[0].port(), static_cast<int>(taken.base + 10));
    auto start = httpGet(page.port(), "/");
    ASSERT_TRUE(start);
    EXPECT_EQ(start.body, startPage);
}

TEST_F(HelpPageTest, WhenAllElevenPortsAreTakenOneAlertAndNothingIsLoaded) {
    // Ports base … base+10 are all held. The page stops after ten skips and keeps base+10, the
    // last port it tried.
    const HeldPorts taken(11, 0);
    TestHelpPage& page = open(taken.base);
    EXPECT_EQ(page.port(), taken.base + 10);
    expectTheOneFailureAlert(alerts);
    EXPECT_NE(page.mainWebview(), nullptr);
    EXPECT_TRUE(web.loads.empty());
    // The archive is still unpacked; closing the page with no server is no trouble.
    EXPECT_EQ(readText(helpFolder() / "index.html"), startPage);
    close();
}

TEST_F(HelpPageTest, NoPortAndAnArchiveThatCannotBeUnpackedStillGiveOneAlert) {
    const fs::path broken = bundle() / "broken";
    writeText(broken / "help.zip", "no archive");
    const HeldPorts taken(11, 0);
    // The archive cannot be unpacked and no port can be bound, yet the user gets a single alert.
    open(taken.base, broken);
    expectTheOneFailureAlert(alerts);
    EXPECT_TRUE(web.loads.empty());
}

TEST_F(HelpPageTest, EachPageHasAPortOfItsOwn) {
    // Both `port` and `port + 1` are free. The first page takes `port`, so the second moves on to
    // `port + 1`.
    const std::uint32_t port = HeldPorts(0, 2).base;
    RecordingWebView otherWeb;
    TestHelpPage& first = open(port);
    TestHelpPage second(bundle(), otherWeb);
    second.setPort(port);
    second.show();
    EXPECT_EQ(first.port(), port);
    EXPECT_EQ(second.port(), port + 1);
    EXPECT_EQ(alerts.count(), 0U);
}

TEST_F(HelpPageTest, FoldersAnswerWithTheirIndexAndFilesInRanges) {
    const std::uint32_t port = open(freePort()).port();
    // All four spellings lead to the guide folder's index file.
    for (const char* path : {"/guide/", "/guide", "/guide/index.html", "/guide/./"}) {
        auto guide = httpGet(port, path);
        ASSERT_TRUE(guide) << path;
        EXPECT_EQ(guide.status, 200U) << path;
        EXPECT_EQ(guide.body, "<p>guide</p>") << path;
    }
    auto css = httpGet(port, "/style.css");
    ASSERT_TRUE(css);
    EXPECT_EQ(css.header("Content-Type"), "text/css; charset=utf-8");
    EXPECT_EQ(css.header("Cache-Control"), "max-age=3600");
    EXPECT_EQ(css.header("Accept-Ranges"), "bytes");

    const std::string size = std::to_string(startPage.size());
    const std::string last = std::to_string(startPage.size() - 1);
    struct Case {
        const char* range;
        unsigned status;
        std::string body;
        std::string contentRange;
    };
    const Case cases[] = {
        {"bytes=21-30", 206, startPage.substr(21, 10), "bytes 21-30/" + size},
        {"bytes=-5", 206, startPage.substr(startPage.size() - 5),
         "bytes " + std::to_string(startPage.size() - 5) + "-" + last + "/" + size},
        {"bytes=40-999", 206, startPage.substr(40), "bytes 40-" + last + "/" + size},
        // Past the end: nothing of the file.
        {"bytes=999-", 416, "Range Not Satisfiable", "bytes */" + size},
        // No range one can read: the whole file.
        {"bytes=30-21", 200, startPage, ""},
    };
    for (const Case& c : cases) {
        const auto part = httpGet(port, "/index.html", {{"Range", c.range}});
        ASSERT_TRUE(part) << c.range;
        EXPECT_EQ(part.status, c.status) << c.range;
        EXPECT_EQ(part.body, c.body) << c.range;
        EXPECT_EQ(part.header("Content-Range"), c.contentRange) << c.range;
    }
}

TEST_F(HelpPageTest, NothingOutsideTheHelpFolderNorAnyListingIsAnswered) {
    const std::uint32_t port = open(freePort()).port();
    // A secret beside the help folder, a folder without an index, and links that lead out, as a damaged
    // installation might leave them (no archive can put a link there).
    writeText(caches() / "work" / "secret.txt", "SECRET");
    writeText(helpFolder() / "pictures" / "one.png", "png");
    // One link to a file outside the help folder, one to a folder outside it, and one to the index
    // inside it.
    fs::create_symlink(caches() / "work" / "secret.txt", helpFolder() / "link.txt");
    fs::create_directory_symlink(caches() / "work", helpFolder() / "linked");
    fs::create_symlink(helpFolder() / "index.html", helpFolder() / "inside.html");

    // Each path must get a 404, with no secret text and no folder listing in the body. The list
    // covers dot segments written plainly and percent-encoded, doubled slashes, absolute paths,
    // links that lead out, a folder with no index, a missing file and an encoded NUL.
    const char* refused[] = {
        "/../secret.txt",
        "/%2e%2e/secret.txt",
        "/guide/%2E%2E/%2e%2e/secret.txt",
        "/guide/../../secret.txt",
        "//../secret.txt",
        "/%2Fetc%2Fpasswd",
        "//etc/passwd",
        "/etc/passwd",
        "/link.txt",
        "/linked/secret.txt",
        "/linked/",
        "/pictures/",
        "/pictures",
        "/missing.html",
        "/index.html%00.png",
    };
    for (const char* path : refused) {
        auto answer = httpGet(port, path);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer.status, 404U) << path;
        EXPECT_EQ(answer.body.find("SECRET"), std::string::npos) << path;
        EXPECT_EQ(answer.body.find("one.png"), std::string::npos) << path;
    }
    // A link that stays inside the folder is served like the file it names.
    auto inside = httpGet(port, "/inside.html");
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside.body, startPage);

    // Only 127.0.0.1 answers: another loopback address finds nothing listening.
    auto elsewhere = httpGet(port, "/", {}, "127.0.0.2");
    EXPECT_FALSE(elsewhere);
    EXPECT_FALSE(elsewhere.connected);
}

TEST_F(HelpPageTest, ThePortClosesAndTheServerThreadsEndWhenThePageGoes) {
    const std::uint32_t port = open(freePort()).port();
    // A client that keeps its connection open, as a web view does between pages.
    HttpClient keptOpen(port);
    ASSERT_TRUE(keptOpen.get("/"));
    EXPECT_TRUE(threadNamed("HelpServer"));

    // Closing destroys the page. After that no "HelpServer" thread remains, requests fail and the
    // port can be bound again.
    close();
    EXPECT_FALSE(threadNamed("HelpServer"));
    EXPECT_FALSE(httpGet(port, "/"));
    EXPECT_TRUE(isFree(port));
}

TEST_F(HelpPageTest, HostileOrDamagedArchivesGiveOneAlertAndWriteNothing) {
    const fs::path outside = caches() / "evil.html";
    // Each case writes its help.zip into a bundle folder of its own, named after the case.
    std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> archives = {
        {"link",
         [](const fs::path& zip) {
             NvKitTest::writeZip(
                 zip, {{"index.html", bytesOf("x"), {}}, {"link", bytesOf("/etc/passwd"), 0120777}});
         }},
        {"dotdot",
         [](const fs::path& zip) {
             NvKitTest::writeZip(zip, {{"../../evil.html", bytesOf("x"), {}}});
         }},
        {"absolute",
         [&](const fs::path& zip) {
             // The entry's name is the absolute path of `outside`.
             NvKitTest::writeZip(zip, {{outside.string(), bytesOf("x"), {}}});
         }},
        {"device",
         [](const fs::path& zip) {
             NvKitTest::writeZip(zip, {{"fifo", {}, 010644}});
         }},
        {"no archive", [](const fs::path& zip) { writeText(zip, "<html>not a zip</html>"); }},
        {"cut short",
         [&](const fs::path& zip) {
             // A valid archive cut to half its bytes.
             NvKitTest::writeZip(zip, {{"index.html", bytesOf(startPage), {}}});
             const std::string whole = readText(zip);
             writeText(zip, whole.substr(0, whole.size() / 2));
         }},
    };
    for (const auto& [name, write] : archives) {
        SCOPED_TRACE(name);
        const fs::path folder = bundle() / name;
        fs::create_directories(folder);
        write(folder / "help.zip");
        // Each case checks a recorder of its own for exactly one alert.
        NolvaneTest::AlertRecorder pageAlerts;
        TestHelpPage& page = open(freePort(), folder);
        expectTheOneFailureAlert(pageAlerts);
        // `fs::is_empty` throws on a path that does not exist, so this also checks that the help
        // folder was made.
        EXPECT_TRUE(fs::is_empty(helpFolder()));
        EXPECT_FALSE(fs::exists(outside));
        EXPECT_FALSE(fs::exists(caches() / "work" / "evil.html"));
        // The page stays up and serves what the help folder holds: nothing.
        ASSERT_EQ(web.loads.size(), 1U);
        auto answer = httpGet(page.port(), "/link");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer.status, 404U);
        // The window is closed and the loads cleared, so each case counts only its own load.
        close();
        web.loads.clear();
    }
}

TEST_F(HelpPageTest, AnArchiveReplacesTheFilesOfItsNamesAndKeepsTheOthers) {
    writeText(helpFolder() / "guide" / "index.html", "old guide");
    writeText(helpFolder() / "extra.html", "kept");
    // A link where the archive puts a file is replaced, not written through.
    writeText(caches() / "target.html", "untouched");
    // index.html is a link to a file outside the help folder. After unpacking, it must be a plain
    // file, and its target must be unchanged.
    fs::create_symlink(caches() / "target.html", helpFolder() / "index.html");

    open(freePort());
    EXPECT_EQ(alerts.count(), 0U);
    EXPECT_EQ(readText(helpFolder() / "guide" / "index.html"), "<p>guide</p>");
    EXPECT_EQ(readText(helpFolder() / "extra.html"), "kept");
    EXPECT_FALSE(fs::is_symlink(helpFolder() / "index.html"));
    EXPECT_EQ(readText(helpFolder() / "index.html"), startPage);
    EXPECT_EQ(readText(caches() / "target.html"), "untouched");
}

TEST_F(HelpPageTest, AHelpFolderThatCannotBeWrittenGivesOneAlertAndOneThatCannotBeMadeNone) {
    // A file where the archive needs a folder: the unpack fails, the page serves what is there.
    writeText(helpFolder() / "guide", "in the way");
    TestHelpPage& page = open(freePort());
    expectTheOneFailureAlert(alerts);
    ASSERT_EQ(web.loads.size(), 1U);
    // Even so, the server answers.
    EXPECT_TRUE(httpGet(page.port(), "/"));
    close();
    web.loads.clear();

    // A file where the help folder belongs: no folder, so no server, nothing unpacked, nothing loaded,
    // and nothing to tell.
    fs::remove_all(helpFolder());
    // The help folder's own path is now a file.
    writeText(helpFolder(), "in the way");
    NolvaneTest::AlertRecorder secondAlerts;
    const std::uint32_t port = freePort();
    TestHelpPage& second = open(port);
    EXPECT_EQ(secondAlerts.count(), 0U);
    EXPECT_NE(second.mainWebview(), nullptr);
    EXPECT_TRUE(web.loads.empty());
    // Nothing is listening on the port.
    EXPECT_FALSE(httpGet(port, "/"));
    EXPECT_EQ(readText(helpFolder()), "in the way");
}

TEST_F(HelpPageTest, AMissingHelpArchiveStopsTheProgramNamingIt) {
    // The base page looks in NvKit's own resource folder, which ships no help archive.
    testing::internal::CaptureStderr();
    TestHelpPage& page = open(freePort(), std::nullopt);
    const std::string stderrText = testing::internal::GetCapturedStderr();
    // The message names the archive in quotes and the main bundle's path.
    EXPECT_NE(stderrText.find("\"help.zip\""), std::string::npos) << stderrText;
    EXPECT_NE(stderrText.find(PathUtils::mainBundle().string()), std::string::npos) << stderrText;
    ASSERT_EQ(alerts.count(), 1U);
    EXPECT_EQ(alerts.last().title, "Error");
    // No web view is made.
    EXPECT_EQ(page.mainWebview(), nullptr);
    EXPECT_TRUE(web.loads.empty());
    // The alert is answered from inside the loop that `runUntilExit` runs, and the test expects
    // that loop to end with code 1.
    QTimer::singleShot(0, [&] { alerts.answer(); });
    EXPECT_EQ(NolvaneTest::runUntilExit(), 1);
}
