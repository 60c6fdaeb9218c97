// The side menu, its page host and the main window's header against the real registry, with emulated
// devices plugged and unplugged.
#include "App/Common/View/KeyValueInfoCellView.h"
#include "App/Customize/Controller/CustomizeViewController.h"
#include "App/DeviceInformation/Controller/DeviceInformationViewController.h"
#include "App/HomePage/Controller/HomeMainContentController.h"
#include "App/HomePage/Controller/HomeMainMenuController.h"
#include "App/HomePage/Controller/HomeMainViewController.h"
#include "App/HomePage/Controller/HomeMainWindowController.h"
#include "App/HomePage/View/MainHeaderBar.h"
#include "App/HomePage/View/MainMenuTableCellView.h"
#include "App/HomePage/View/MainMenuTableRowView.h"
#include "App/Welcome/Controller/WelcomeViewController.h"
#include "AppTestBed.h"
#include "Plinthkit/Source/CommonUtil/Window/ViewLayer.h"
#include "Window/ShownPage.h"

#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

namespace AppTest {
namespace {

using Nolvane::HomeMainContentController;
using Nolvane::HomeMainMenuController;
using Nolvane::Menu;
using Nolvane::MenuItemPtr;
using NvKit::NotificationNames::deviceConnectedStateChangeNotificationName;
using NvKit::NotificationNames::deviceDownloadFinishNotificationName;
using NvKit::NotificationNames::menuChangeNotificationName;

QStringList titles() {
    QStringList list;
    for (const MenuItemPtr& item : Menu::items()) {
        list << item->title;
    }
    return list;
}

// Every menu change posted while it lives: the titles of "old" and "new".
class MenuChanges {
public:
    MenuChanges() {
        id = Plinthkit::NotificationCenter::defaultCenter().addObserver(
            menuChangeNotificationName, Plinthkit::NotificationCenter::Delivery::postingThread,
            [this](const Plinthkit::Notification& n) {
                seen.push_back({title(n, "old"), title(n, "new")});
            });
    }
    ~MenuChanges() { Plinthkit::NotificationCenter::defaultCenter().removeObserver(id); }
    std::vector<std::pair<QString, QString>> seen;

    static QString title(const Plinthkit::Notification& n, const char* key) {
        const auto item = n.userInfo.value(key).value<MenuItemPtr>();
        return item ? item->title : QStringLiteral("(none)");
    }

private:
    Plinthkit::NotificationCenter::ObserverId id = 0;
};

// The side menu and the page host side by side, as the window has them.
struct MenuAndPages {
    MenuAndPages() {
        auto* layout = new QHBoxLayout(shown.view);
        layout->addWidget(menu);
        layout->addWidget(host);
        shown.window.resize(800, 500);
        // Widgets added to a shown window appear once the events have run.
        settle();
    }
    NolvaneTest::ShownPage shown;
    HomeMainMenuController* menu = new HomeMainMenuController(shown.view);
    HomeMainContentController* host = new HomeMainContentController(shown.view);

    QWidget* page(int entry) const { return Menu::items()[static_cast<std::size_t>(entry)]->content; }
    Nolvane::MainMenuTableCellView* cell(int row) const {
        return qobject_cast<Nolvane::MainMenuTableCellView*>(menu->mainTableView()->cellView(row));
    }
};

using MenuTest = AppTestBed;

TEST_F(MenuTest, TheCustomizeEntryFollowsTheSwitchAndTheDeviceCapability) {
    enum class Device { none, customizable, notCustomizable };
    struct Case {
        bool customizeSwitch;
        Device device;
        bool hasCustomize;
    };
    const std::vector<Case> cases{
        {true, Device::none, false},
        {false, Device::none, false},
        {true, Device::customizable, true},
        {false, Device::customizable, false},
        {true, Device::notCustomizable, false},
        {false, Device::notCustomizable, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "switch " << c.customizeSwitch << ", device " << static_cast<int>(c.device));
        setCustomizeSwitch(c.customizeSwitch);
        std::shared_ptr<DeviceEmulator> device;
        if (c.device != Device::none) {
            device = plug("EMU-1", c.device == Device::customizable ? customizable : notCustomizable);
        }
        {
            MenuAndPages window;
            settle();
            QStringList expected{"Welcome Page", "Device Information", "Rom Update"};
            if (c.hasCustomize) {
                expected << "Customize";
            }
            EXPECT_EQ(titles(), expected);
            EXPECT_EQ(window.menu->mainTableView()->numberOfRows(), expected.size());
            EXPECT_EQ(window.host->shownPage(), window.page(0));
            // Asked again, the rule changes nothing: "Customize" is there once at most.
            post(deviceConnectedStateChangeNotificationName, {{"state", c.device != Device::none}});
            post(deviceDownloadFinishNotificationName);
            settle();
            EXPECT_EQ(titles(), expected);
        }
        if (device) {
            unplug(device);
        }
        Menu::clear();
        settle();
    }
}

TEST_F(MenuTest, SelectingARowSwapsThePagesAndPostsTheChangeOnce) {
    MenuAndPages window;
    MenuChanges changes;
    auto* table = window.menu->mainTableView();
    QWidget* welcome = window.page(0);
    ASSERT_NE(qobject_cast<Nolvane::WelcomeViewController*>(welcome), nullptr);
    EXPECT_EQ(window.host->shownPage(), welcome);
    EXPECT_EQ(table->rowView(0)->height(), 35);

    EXPECT_TRUE(table->clickRow(1));
    EXPECT_EQ(changes.seen,
              (std::vector<std::pair<QString, QString>>{{"Welcome Page", "Device Information"}}));
    EXPECT_EQ(window.host->shownPage(), window.page(1));
    EXPECT_FALSE(welcome->isVisible());
    EXPECT_TRUE(window.page(1)->isVisible());
    EXPECT_FALSE(Menu::items()[0]->isSelected);
    EXPECT_TRUE(Menu::items()[1]->isSelected);
    // The cells show the selection: white on blue, the others black on clear.
    const QLabel* selected = window.cell(1)->titleLabel();
    EXPECT_EQ(selected->text(), "Device Information");
    EXPECT_EQ(selected->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(selected->palette().color(QPalette::Window), QColor(0x00, 0x78, 0xD7));
    EXPECT_TRUE(selected->autoFillBackground());
    const QLabel* other = window.cell(0)->titleLabel();
    EXPECT_EQ(other->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_FALSE(other->autoFillBackground());

    // The selected row again, and rows outside the list: nothing posted.
    EXPECT_TRUE(table->clickRow(1));
    EXPECT_FALSE(window.menu->shouldSelectRow(table, 3));
    EXPECT_FALSE(window.menu->shouldSelectRow(table, -1));
    EXPECT_EQ(changes.seen.size(), 1u);

    // Back to the first page: the very page shown before, kept meanwhile.
    EXPECT_TRUE(table->clickRow(0));
    EXPECT_EQ(window.host->shownPage(), welcome);
    EXPECT_EQ(changes.seen.back(), std::make_pair(QString("Device Information"), QString("Welcome Page")));

    // A change without both entries is ignored by the host.
    post(menuChangeNotificationName, {{"old", QVariant::fromValue(Menu::items()[0])}});
    EXPECT_EQ(window.host->shownPage(), welcome);
}

// The keys of a list move the selection as a click does: the pages swap and the change is posted; past
// either end nothing changes. The table takes the name of the entry selected, for screen readers.
TEST_F(MenuTest, TheKeysOfAListMoveTheSelectionAsAClickDoes) {
    MenuAndPages window;
    MenuChanges changes;
    auto* table = window.menu->mainTableView();
    EXPECT_EQ(table->focusPolicy(), Qt::StrongFocus);
    for (const auto& [key, row] : {std::pair{Qt::Key_Up, 0},
                                   {Qt::Key_Down, 1},
                                   {Qt::Key_End, 2},
                                   {Qt::Key_Down, 2},
                                   {Qt::Key_Home, 0}}) {
        QTest::keyClick(table, key);
        EXPECT_EQ(table->selectedRow(), row);
        EXPECT_TRUE(Menu::items()[static_cast<std::size_t>(row)]->isSelected);
        EXPECT_EQ(window.host->shownPage(), window.page(row));
        EXPECT_EQ(table->accessibleName(), Menu::items()[static_cast<std::size_t>(row)]->title);
    }
    EXPECT_EQ(changes.seen, (std::vector<std::pair<QString, QString>>{{"Welcome Page", "Device Information"},
                                                                      {"Device Information", "Rom Update"},
                                                                      {"Rom Update", "Welcome Page"}}));
}

TEST_F(MenuTest, ADeviceWithoutCustomizeTakesTheEntryAwayAndShowsTheWelcomePageFirst) {
    const auto first = plug("FIRST", customizable);
    MenuAndPages window;
    MenuChanges changes;
    ASSERT_EQ(titles().size(), 4);
    ASSERT_TRUE(window.menu->mainTableView()->clickRow(3));
    QWidget* customizePage = window.page(3);
    EXPECT_EQ(window.host->shownPage(), customizePage);
    EXPECT_TRUE(Menu::isCustomizeItemSelected());

    // A second device arrives (not current), then the first goes: the second, without the capability,
    // becomes current.
    const auto second = plug("SECOND", notCustomizable);
    unplug(first);
    ASSERT_TRUE(eventually([] { return !Menu::hasCustomizeItem(); }));
    EXPECT_EQ(titles(), (QStringList{"Welcome Page", "Device Information", "Rom Update"}));
    EXPECT_EQ(changes.seen, (std::vector<std::pair<QString, QString>>{{"Welcome Page", "Customize"},
                                                                      {"Customize", "Welcome Page"}}));
    EXPECT_EQ(window.host->shownPage(), window.page(0));
    EXPECT_TRUE(Menu::items()[0]->isSelected);
    EXPECT_EQ(window.menu->mainTableView()->selectedRow(), 0);
    EXPECT_EQ(window.menu->mainTableView()->numberOfRows(), 3);
    unplug(second);
}

TEST_F(MenuTest, TheLastDeviceGoingLeavesTheCustomizeEntryAsItIs) {
    const auto device = plug("EMU-1", customizable);
    MenuAndPages window;
    ASSERT_TRUE(window.menu->mainTableView()->clickRow(3));
    unplug(device);
    settle();
    ASSERT_FALSE(NvKit::NvDeviceList::hadDevice());
    EXPECT_EQ(titles().last(), "Customize");
    EXPECT_TRUE(Menu::isCustomizeItemSelected());
    EXPECT_EQ(window.host->shownPage(), window.page(3));
}

QStringList madePages() {
    QStringList made;
    for (const MenuItemPtr& item : Menu::items()) {
        if (item->content.isMade()) {
            made << item->title;
        }
    }
    return made;
}

TEST_F(MenuTest, DeferredPagesAreMadeWhenFirstAskedForAndStartFromTheCurrentDevice) {
    Menu::deferUnselectedPages();
    MenuAndPages window;
    EXPECT_EQ(madePages(), QStringList{"Welcome Page"});
    EXPECT_EQ(window.host->shownPage(), window.page(0));

    // A device that comes meanwhile: its "Customize" entry waits too, and the waiting information page
    // still learns of the device when it is made.
    const auto device = plug("EMU-7", customizable);
    ASSERT_TRUE(eventually([] { return Menu::hasCustomizeItem(); }));
    EXPECT_EQ(madePages(), QStringList{"Welcome Page"});

    // Selecting an entry makes its page on the spot.
    ASSERT_TRUE(window.menu->mainTableView()->clickRow(1));
    auto* information = qobject_cast<Nolvane::DeviceInformationViewController*>(window.host->shownPage());
    ASSERT_NE(information, nullptr);
    EXPECT_EQ(information, window.page(1));
    const auto* model =
        qobject_cast<Nolvane::KeyValueInfoCellView*>(information->mainTableView()->cellView(1));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->valueLabel()->text(), "EMU-7");
    EXPECT_EQ(madePages(), (QStringList{"Welcome Page", "Device Information"}));

    Menu::makeDeferredPages();
    EXPECT_FALSE(Menu::isDeferringPages());
    EXPECT_EQ(madePages(), titles());
    EXPECT_NE(qobject_cast<Nolvane::CustomizeViewController*>(window.page(3)), nullptr);
    // Made once: asking again gives the same pages.
    EXPECT_EQ(window.page(1), information);
    unplug(device);
}

TEST_F(MenuTest, TheWindowMakesTheOtherPagesRightAfterItsFirstFrame) {
    Nolvane::HomeMainWindowController window;
    EXPECT_EQ(madePages(), QStringList{"Welcome Page"});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(eventually([] { return !Menu::isDeferringPages(); }));
    EXPECT_EQ(madePages(), titles());
    // Entries that come later make their page at once, as without the window.
    const auto device = plug("EMU-8", customizable);
    ASSERT_TRUE(eventually([] { return Menu::hasCustomizeItem(); }));
    EXPECT_EQ(madePages(), titles());
    unplug(device);
}

TEST_F(MenuTest, RowsDrawADottedTreeBesideTheTitles) {
    MenuAndPages window;
    auto* table = window.menu->mainTableView();
    ASSERT_EQ(table->numberOfRows(), 3);
    const QColor connector(0x6D, 0x6D, 0x6D);
    // Which pixels of column x (or row y) of a row view are drawn in the connector's colour.
    auto drawn = [&](int row) {
        auto* view = qobject_cast<Nolvane::MainMenuTableRowView*>(table->rowView(row));
        EXPECT_NE(view, nullptr);
        EXPECT_EQ(view->isFirst, row == 0);
        EXPECT_EQ(view->isLast, row == 2);
        QImage image(view->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        view->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        return image;
    };
    auto inColumn = [&](const QImage& image, int x, int from, int to) {
        int count = 0;
        for (int y = from; y < to; ++y) {
            count += image.pixelColor(x, y) == connector ? 1 : 0;
        }
        return count;
    };
    const QImage first = drawn(0);
    const QImage middle = drawn(1);
    const QImage last = drawn(2);
    const int half = first.height() / 2;
    // The trunk starts at the first row's middle and ends at the last row's, dotted every other pixel.
    EXPECT_EQ(inColumn(first, 10, 0, half - 1), 0);
    EXPECT_GT(inColumn(first, 10, half, first.height()), first.height() / 4 - 2);
    EXPECT_GT(inColumn(middle, 10, 0, middle.height()), middle.height() / 2 - 2);
    EXPECT_LT(inColumn(middle, 10, 0, middle.height()), middle.height() / 2 + 2);
    EXPECT_GT(inColumn(last, 10, 0, half), half / 2 - 2);
    EXPECT_EQ(inColumn(last, 10, half + 2, last.height()), 0);
    // The branch, from 11 to 21 at the middle, and nothing of it past the cell's edge.
    int branch = 0;
    for (int x = 11; x < 21; ++x) {
        branch += middle.pixelColor(x, middle.height() / 2) == connector ? 1 : 0;
    }
    EXPECT_GE(branch, 4);
    EXPECT_NE(middle.pixelColor(23, middle.height() / 2), connector);
}

TEST_F(MenuTest, TheHeaderNamesTheCurrentDevice) {
    Nolvane::HomeMainViewController content;
    content.show();
    QLabel* label = content.currentDeviceLabel();
    EXPECT_EQ(label->text(), " Unknow ");
    EXPECT_EQ(Plinthkit::backgroundColor(content.headerToolBar()), QColor(0x24, 0x34, 0x47));

    const auto first = plug("FIRST", customizable);
    ASSERT_TRUE(eventually([&] { return label->text() == " FIRST "; }));
    const auto second = plug("SECOND", customizable);
    unplug(first);
    ASSERT_TRUE(eventually([&] { return label->text() == " SECOND "; }));
    unplug(second);
    ASSERT_TRUE(eventually([&] { return label->text() == " Unknow "; }));

    // Announced, but already gone by the time the header asks.
    post(deviceConnectedStateChangeNotificationName, {{"state", true}});
    settle();
    EXPECT_EQ(label->text(), "  --  ");
    // Without a boolean "state" the header stays; a finished download asks the registry.
    post(deviceConnectedStateChangeNotificationName, {{"state", "yes"}});
    post(deviceConnectedStateChangeNotificationName);
    settle();
    EXPECT_EQ(label->text(), "  --  ");
    post(deviceDownloadFinishNotificationName);
    settle();
    EXPECT_EQ(label->text(), " Unknow ");
}

} // namespace
} // namespace AppTest
