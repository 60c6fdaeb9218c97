// The registry's order of devices, its current device and the notification that announces it, the
// company filter, and the two removal scans.
#include "RegistryFixture.h"

#include <QCoreApplication>
#include <QSet>
#include <atomic>
#include <thread>

namespace RegistryTest {
namespace {

using NvDeviceListTest = RegistryTestBase;

// Keeps the order of the list passed in.
std::vector<QString> modelNames(const std::vector<NvIDevicePtr>& devices) {
    std::vector<QString> names;
    for (const auto& device : devices) {
        names.push_back(device->modelName());
    }
    return names;
}

TEST(GlobelModelTest, TheCompanyIsTheLastPartOfTheApplicationIdAsADecimalNumber) {
    const struct {
        const char* applicationId;
        unsigned companyId;
    } cases[] = {
        {"org.nolvane.Nolvane.0", 0},
        {"org.nolvane.Nolvane.17", 17},
        {"org.nolvane.Nolvane.007", 7},
        {"org.nolvane.Nolvane", 0},
        {"", 0},
        {"42", 42},
        {"a.b.4294967295", 4294967295u},
        {"a.b.4294967296", 0},
        {"a.b.99999999999999999999", 0},
        {"a.b.-3", 0},
        {"a.b.+3", 0},
        {"a.b. 3", 0},
        {"a.b.12a", 0},
        {"a.b.", 0},
        {"a.b.\u0663", 0},
    };
    // Only the part after the last dot is read, or the whole id when it has none. It must be plain
    // decimal digits within 32 bits, leading zeros allowed ("007" gives 7); a sign, a space, a
    // letter, nothing at all, or overflow past 4294967295 gives 0.
    for (const auto& c : cases) {
        EXPECT_EQ(GlobelModel::companyIdOf(QString::fromUtf8(c.applicationId)), c.companyId)
            << c.applicationId;
    }
    GlobelModel::setApplicationId(QStringLiteral("org.nolvane.Nolvane.23"));
    EXPECT_EQ(GlobelModel::companyId(), 23u);
    EXPECT_EQ(GlobelModel::applicationId(), QStringLiteral("org.nolvane.Nolvane.23"));
    // Clearing the application id brings the company back to 0, the value the fixtures rely on.
    GlobelModel::setApplicationId(QString());
    EXPECT_EQ(GlobelModel::companyId(), 0u);
}

TEST_F(NvDeviceListTest, TheFirstDeviceBecomesCurrentAndOnlyThatIsAnnounced) {
    // hadDevice is false while the registry is empty.
    EXPECT_FALSE(NvDeviceList::hadDevice());
    const auto a = hidDevice("1-1:1.0", 0, "A");
    const auto b = dfuDevice("1-2");
    ASSERT_TRUE(NvDeviceList::add(a));
    EXPECT_EQ(NvDeviceList::currentDevice(), a);
    EXPECT_TRUE(NvDeviceList::hadDevice());
    ASSERT_TRUE(NvDeviceList::add(b));
    // A later add does not take current from the first device.
    EXPECT_EQ(NvDeviceList::currentDevice(), a);
    EXPECT_EQ(NvDeviceList::devices(), (std::vector<NvIDevicePtr>{a, b}));
    // Only the empty-to-non-empty change is announced, even though each add writes its own log
    // item.
    EXPECT_EQ(states(), std::vector<bool>{true});
    EXPECT_EQ(takeLogs(), (QStringList{"Found device: A", "Found device: " + b->modelName()}));
}

TEST_F(NvDeviceListTest, AnEqualDeviceIsRefusedWithoutTrace) {
    const auto hid = hidDevice("1-1:1.0");
    const auto dfu = dfuDevice("1-2");
    ASSERT_TRUE(NvDeviceList::add(hid));
    ASSERT_TRUE(NvDeviceList::add(dfu));
    takeLogs();
    const auto before = NvDeviceList::devices();

    const struct {
        const char* what;
        NvIDevicePtr device;
    } duplicates[] = {
        {"the same object", hid},
        {"a HID device at the same path", hidDevice("1-1:1.0", 0, "other model")},
        {"a DFU device from the same listing line", dfuDevice("1-2")},
        {"no device", nullptr},
    };
    // Each duplicate is refused: the same object, the same HID path whatever the model, the same
    // DFU line, and null.
    for (const auto& d : duplicates) {
        EXPECT_FALSE(NvDeviceList::add(d.device)) << d.what;
    }
    EXPECT_EQ(NvDeviceList::devices(), before);
    EXPECT_TRUE(takeLogs().isEmpty());
    EXPECT_EQ(states(), std::vector<bool>{true});

    // The same path in the other kind, or another alt line of the same port, is another device.
    EXPECT_TRUE(NvDeviceList::add(hidDevice("1-2")));
    EXPECT_TRUE(NvDeviceList::add(NvDfuDevice::fromLine(listingLine("1-2", 1))));
}

TEST_F(NvDeviceListTest, OnlyTheApplicationsCompanyIsAdmittedUnlessItIsZero) {
    const struct {
        const char* applicationId;
        unsigned deviceCompany;
        bool listed;
    } cases[] = {
        {"org.nolvane.Nolvane.0", 0, true},  {"org.nolvane.Nolvane.0", 9, true},
        {"org.nolvane.Nolvane.7", 7, true},  {"org.nolvane.Nolvane.7", 8, false},
        {"org.nolvane.Nolvane.7", 0, false},
    };
    // A fresh path per case keeps an admitted device from making the next case a duplicate.
    int path = 0;
    for (const auto& c : cases) {
        GlobelModel::setApplicationId(QString::fromUtf8(c.applicationId));
        const auto device = hidDevice(QStringLiteral("1-%1:1.0").arg(++path), c.deviceCompany);
        EXPECT_EQ(NvDeviceList::add(device), c.listed) << c.applicationId << " / " << c.deviceCompany;
        const auto listed = NvDeviceList::devices();
        EXPECT_EQ(std::find(listed.begin(), listed.end(), device) != listed.end(), c.listed);
        EXPECT_EQ(takeLogs().size(), c.listed ? 1 : 0);
        // Emptying the registry after each admitted device announces false, so each admission
        // gives a true then a false.
        emptyRegistry();
        takeLogs();
    }
    // Announcements: one "true" and one "false" for each admitted device, nothing for the others.
    EXPECT_EQ(states(), (std::vector<bool>{true, false, true, false, true, false}));
}

TEST_F(NvDeviceListTest, RemovingTheCurrentDeviceMakesTheEarliestRemainingOneCurrent) {
    const auto a = hidDevice("1-1:1.0", 0, "A");
    const auto b = hidDevice("1-2:1.0", 0, "B");
    const auto c = hidDevice("1-3:1.0", 0, "C");
    for (const auto& device : {a, b, c}) {
        ASSERT_TRUE(NvDeviceList::add(device));
    }
    takeLogs();

    // The list holds the paths still connected. "9-9:1.0" matches nothing and is ignored, so only
    // A and B go, in registry order.
    NvDeviceList::removeUnconecteHidDevice({"1-3:1.0", "9-9:1.0"});
    EXPECT_EQ(NvDeviceList::devices(), std::vector<NvIDevicePtr>{c});
    EXPECT_EQ(NvDeviceList::currentDevice(), c);
    EXPECT_EQ(takeLogs(), (QStringList{"Remove device: A", "Remove device: B"}));
    ASSERT_FALSE(states().empty());
    // C becoming current after A was removed is announced as true.
    EXPECT_TRUE(states().back());

    // An empty list removes every HID device, and the now-empty registry announces false.
    NvDeviceList::removeUnconecteHidDevice({});
    EXPECT_FALSE(NvDeviceList::hadDevice());
    EXPECT_EQ(NvDeviceList::currentDevice(), nullptr);
    EXPECT_FALSE(states().back());
    EXPECT_EQ(takeLogs(), QStringList{"Remove device: C"});
}

TEST_F(NvDeviceListTest, RemovingADeviceThatIsNotCurrentAnnouncesNothing) {
    const auto a = hidDevice("1-1:1.0", 0, "A");
    ASSERT_TRUE(NvDeviceList::add(a));
    ASSERT_TRUE(NvDeviceList::add(hidDevice("1-2:1.0", 0, "B")));
    // B goes, but A stays current, so no announcement follows.
    NvDeviceList::removeUnconecteHidDevice({"1-1:1.0"});
    EXPECT_EQ(modelNames(NvDeviceList::devices()), std::vector<QString>{"A"});
    EXPECT_EQ(NvDeviceList::currentDevice(), a);
    EXPECT_EQ(states(), std::vector<bool>{true});
}

TEST_F(NvDeviceListTest, EachScanRemovesOnlyItsOwnKind) {
    const auto hid = hidDevice("1-1:1.0");
    const auto dfu = dfuDevice("1-2");
    const auto gone = dfuDevice("1-3");
    for (const auto& device : std::vector<NvIDevicePtr>{hid, dfu, gone}) {
        ASSERT_TRUE(NvDeviceList::add(device));
    }

    // A HID event that enumerates nothing leaves the DFU-mode devices alone.
    NvDeviceList::removeUnconecteHidDevice({});
    EXPECT_EQ(NvDeviceList::devices(), (std::vector<NvIDevicePtr>{dfu, gone}));

    // A listing that still shows a device's line keeps it, whatever surrounds the line; a HID device
    // whose path the listing mentions is no business of this scan.
    ASSERT_TRUE(NvDeviceList::add(hid));
    // Only listing lines that match a device count. The header, the blank line and the bare HID
    // path are ignored. hid is re-added after dfu, so it is listed after dfu.
    NvDeviceList::removeUnconecteDfuDevice("dfu-util 0.11\n\n" + listingLine("1-2") + "\n1-1:1.0\n");
    EXPECT_EQ(NvDeviceList::devices(), (std::vector<NvIDevicePtr>{dfu, hid}));
    // hid was removed above, so current passed to dfu, the earliest left; the re-add of hid does
    // not take it back.
    EXPECT_EQ(NvDeviceList::currentDevice(), dfu);

    NvDeviceList::removeUnconecteDfuDevice("dfu-util 0.11\n");
    EXPECT_EQ(NvDeviceList::devices(), std::vector<NvIDevicePtr>{hid});
    // Removing dfu, the current device, moves current to hid.
    EXPECT_EQ(NvDeviceList::currentDevice(), hid);
}

TEST_F(NvDeviceListTest, AMainThreadObserverHearsOfTheChangeAfterThePostAndMayUseTheRegistry) {
    auto& center = Plinthkit::NotificationCenter::defaultCenter();
    std::vector<std::pair<bool, std::size_t>> heard;
    const auto id = center.addObserver(
        NotificationNames::deviceConnectedStateChangeNotificationName,
        Plinthkit::NotificationCenter::Delivery::mainThread, [&heard](const Plinthkit::Notification& n) {
            // Offering a device from here would deadlock if the post ran
            // this observer while the registry lock is held.
            NvDeviceList::add(hidDevice("7-7:1.0"));
            heard.emplace_back(n.userInfo.value("state").toBool(), NvDeviceList::devices().size());
        });
    // The add happens on another thread, so the notification has to be posted across to the main
    // thread.
    std::thread([] { NvDeviceList::add(hidDevice("1-1:1.0")); }).join();
    EXPECT_TRUE(heard.empty());
    // Processes events for up to about a second (100 tries of 10 ms), stopping as soon as the
    // observer has run.
    for (int i = 0; i < 100 && heard.empty(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    center.removeObserver(id);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].first);
    // Two devices: the one added on the thread and the one the observer added itself, with no
    // second announcement since the registry was already non-empty.
    EXPECT_EQ(heard[0].second, 2u);
}

TEST_F(NvDeviceListTest, ConcurrentAdditionsAndRemovalsKeepTheRegistryWhole) {
    constexpr int threads = 4;
    constexpr int perThread = 40;
    std::atomic<bool> done{false};
    std::atomic<int> doubles{0};
    // Reads while the writers change the registry: every list it hands out holds each path once.
    std::thread reader([&done, &doubles] {
        while (!done) {
            (void)NvDeviceList::currentDevice();
            (void)NvDeviceList::hadDevice();
            QStringList paths;
            for (const auto& device : NvDeviceList::devices()) {
                paths << device->path();
            }
            // Counts the paths listed more than once in each snapshot; the test expects this to
            // stay 0.
            doubles += int(paths.size() - QSet<QString>(paths.begin(), paths.end()).size());
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        // Every writer offers the same paths: each must be listed once however the offers interleave.
        writers.emplace_back([] {
            for (int i = 0; i < perThread; ++i) {
                NvDeviceList::add(hidDevice(QStringLiteral("1-%1:1.0").arg(i)));
                // With no DFU devices listed, this removes nothing. It only makes the writers'
                // registry changes interleave with a scan.
                NvDeviceList::removeUnconecteDfuDevice(QString());
            }
        });
    }
    for (auto& w : writers) {
        w.join();
    }
    done = true;
    reader.join();
    EXPECT_EQ(doubles, 0);
    const auto listed = NvDeviceList::devices();
    // Four writers offer the same 40 paths, so exactly 40 stay listed.
    EXPECT_EQ(listed.size(), std::size_t(perThread));
    ASSERT_NE(NvDeviceList::currentDevice(), nullptr);
    EXPECT_NE(std::find(listed.begin(), listed.end(), NvDeviceList::currentDevice()), listed.end());
    // The registry never became empty once the first device was added, so the only announcement is
    // the first true.
    EXPECT_EQ(states(), std::vector<bool>{true});
}

} // namespace
} // namespace RegistryTest
