// The device information page against the real registry, with emulated devices plugged and unplugged.
#include "App/Common/View/KeyValueInfoCellView.h"
#include "App/DeviceInformation/Controller/DeviceInformationViewController.h"
#include "AppTestBed.h"

#include <QLabel>

namespace AppTest {
namespace {

using Nolvane::DeviceInformationViewController;
using Nolvane::KeyValueInfoCellView;
using NvKit::NotificationNames::deviceConnectedStateChangeNotificationName;
using NvKit::NotificationNames::deviceDownloadFinishNotificationName;

// The two rows as the table shows them: title and value of each cell.
std::vector<std::pair<QString, QString>> shownRows(const DeviceInformationViewController& page) {
    // Fails the test if a cell is not a KeyValueInfoCellView or a row is not 45 high; a missing
    // cell is skipped, so the list comes back shorter and any comparison with rows() fails as
    // well.
    std::vector<std::pair<QString, QString>> rows;
    for (int row = 0; row < page.mainTableView()->numberOfRows(); ++row) {
        const auto* cell = qobject_cast<KeyValueInfoCellView*>(page.mainTableView()->cellView(row));
        EXPECT_NE(cell, nullptr);
        EXPECT_EQ(page.mainTableView()->rowView(row)->height(), 45);
        if (cell != nullptr) {
            rows.emplace_back(cell->titleLabel()->text(), cell->valueLabel()->text());
        }
    }
    return rows;
}

// The expected table, model row first, then name row, in the order shownRows reads them.
std::vector<std::pair<QString, QString>> rows(const QString& model, const QString& name) {
    return {{"Product Model:", model}, {"Product Name:", name}};
}

using DeviceInformationTest = AppTestBed;

TEST_F(DeviceInformationTest, TheRowsFollowTheCurrentDevice) {
    // Stdout is captured from the start so the lines the page writes on each state change can be
    // searched at the end.
    testing::internal::CaptureStdout();
    DeviceInformationViewController page;
    EXPECT_EQ(shownRows(page), rows("Unknow", "Unknow"));

    const auto first = plug("FIRST", customizable);
    ASSERT_TRUE(eventually([&] { return shownRows(page) == rows("Product of FIRST", "FIRST"); }));
    // The second device is plugged before the first goes, so unplugging FIRST leaves SECOND as
    // current rather than no device.
    const auto second = plug("SECOND", notCustomizable);
    unplug(first);
    ASSERT_TRUE(eventually([&] { return shownRows(page) == rows("Product of SECOND", "SECOND"); }));
    unplug(second);
    ASSERT_TRUE(eventually([&] { return shownRows(page) == rows("Unknow", "Unknow"); }));

    // Announced, but already gone when the page asks; then notifications it does not take.
    post(deviceConnectedStateChangeNotificationName, {{"state", true}});
    // A connected state with no device left in the registry shows "---" in both rows, not
    // "Unknow".
    settle();
    EXPECT_EQ(shownRows(page), rows("---", "---"));
    // A "state" that is an int rather than a bool, and a post with no "state", both leave the rows
    // as they were.
    post(deviceConnectedStateChangeNotificationName, {{"state", 1}});
    post(deviceConnectedStateChangeNotificationName);
    settle();
    EXPECT_EQ(shownRows(page), rows("---", "---"));
    // A finished download with no device.
    post(deviceDownloadFinishNotificationName);
    // A finished download makes the page ask the registry again, and with no device that gives
    // "Unknow".
    settle();
    EXPECT_EQ(shownRows(page), rows("Unknow", "Unknow"));

    const std::string written = testing::internal::GetCapturedStdout();
    // The emulated devices' model id, which the connect line must name; a line with model id -1
    // must also appear.
    const int modelId = DeviceState().identity.modelId;
    EXPECT_NE(written.find("设备断开连接\n"), std::string::npos) << written;
    EXPECT_NE(written.find("有设备连接， model id " + std::to_string(modelId) + "\n"), std::string::npos)
        << written;
    EXPECT_NE(written.find("有设备连接， model id -1\n"), std::string::npos) << written;
}

TEST_F(DeviceInformationTest, APageMadeWhileADeviceIsConnectedShowsItAtOnce) {
    const auto device = plug("EMU-7", customizable);
    // The device is already current when the page is built, so its rows are right without any
    // settling.
    DeviceInformationViewController page;
    EXPECT_EQ(shownRows(page), rows("Product of EMU-7", "EMU-7"));
    unplug(device);
}

} // namespace
} // namespace AppTest
