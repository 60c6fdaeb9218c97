// The checks behind the whole-program pictures: what the driver calls a layout fault, and what the harness
// reads from a saved picture. A check that finds nothing would let every page pass.
#include "Driver/LookCheck.h"
#include "Screenshot.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// One window for the layout check to look at: a name for failure messages, a function that fills
// the window before it is shown, and the faults expected.
struct LayoutCase {
    const char* name;
    // Gets the bare 400x300 window; it may give it a layout or place children by hand with
    // setGeometry.
    std::function<void(QWidget& window)> build;
    // A part of each fault expected, in order; none: the window is right.
    std::vector<const char*> faults;
};

// Lets gtest print a case by its name in failure messages instead of its bytes.
void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

class LayoutFaults : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutFaults, AreFoundInTheShownWindow) {
    QWidget window;
    window.resize(400, 300);
    GetParam().build(window);
    window.show();
    // Posted layout requests are delivered at once, so layouts have placed their children before
    // the check reads their geometry. Without this, a laid-out window could still show its
    // children at their default sizes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QStringList found = NolvaneDriver::layoutFaults(&window);
    // The count is checked first and fatally, so the loop below never reads past the faults found.
    // A failure lists every fault found, one per line.
    ASSERT_EQ(found.size(), static_cast<int>(GetParam().faults.size())) << found.join('\n').toStdString();
    for (std::size_t i = 0; i < GetParam().faults.size(); ++i) {
        // Faults are matched by order and by substring, so the wording around the quoted part may
        // change.
        EXPECT_THAT(found.at(static_cast<int>(i)).toStdString(), HasSubstr(GetParam().faults[i]));
    }
}

// Cases are named Case0, Case1 and so on by index, since their descriptions hold spaces that gtest
// does not take in test names.
INSTANTIATE_TEST_SUITE_P(
    Windows, LayoutFaults,
    testing::Values(LayoutCase{"a laid-out window with room for every text",
                               [](QWidget& window) {
                                   // Widgets added to the layout get the window as parent, so the
                                   // window owns and deletes them.
                                   auto* layout = new QVBoxLayout(&window);
                                   layout->addWidget(new QLabel("Suitable For Product:"));
                                   layout->addWidget(new QPushButton("Download"));
                                   layout->addWidget(new QCheckBox("Keep it"));
                                   layout->addWidget(new QLineEdit("2.0.1"));
                                   // Eight copies of the sentence wrap over several lines, and the
                                   // layout gives the label that height. This case must find
                                   // nothing.
                                   auto* wrapped =
                                       new QLabel(QString("A long sentence that wraps. ").repeated(8));
                                   wrapped->setWordWrap(true);
                                   layout->addWidget(wrapped);
                               },
                               {}},
                    LayoutCase{"a label narrower than its text",
                               [](QWidget& window) {
                                   auto* label = new QLabel("Suitable For Product:", &window);
                                   // 40 px is far narrower than the text. The expected fault names
                                   // a label with an empty object name and quotes its text.
                                   label->setGeometry(10, 10, 40, 30);
                               },
                               {"QLabel \"\" (\"Suitable For Product:\") needs"}},
                    LayoutCase{"a button lower than its text",
                               [](QWidget& window) {
                                   auto* button = new QPushButton("Download", &window);
                                   button->setObjectName("downloadButton");
                                   // Only 6 px high; the fault is matched by the object name
                                   // alone.
                                   button->setGeometry(10, 10, 200, 6);
                               },
                               {"\"downloadButton\""}},
                    LayoutCase{"a tool button narrower than its text",
                               [](QWidget& window) {
                                   auto* segment = new QToolButton(&window);
                                   segment->setText("Temperature Lines");
                                   segment->setGeometry(10, 10, 40, 30);
                               },
                               {"(\"Temperature Lines\") needs"}},
                    LayoutCase{"a wrapping label given one line for several",
                               [](QWidget& window) {
                                   auto* label = new QLabel(
                                       QString("A long sentence that wraps. ").repeated(8), &window);
                                   label->setWordWrap(true);
                                   // 20 px gives one line to text that needs several, and the
                                   // fault quotes the height it has.
                                   label->setGeometry(10, 10, 200, 20);
                               },
                               {"px of height, has 20"}},
                    LayoutCase{"a field narrower than its value",
                               [](QWidget& window) {
                                   auto* field =
                                       new QLineEdit("/a/rather/long/path/to/a/firmware/file.vrlx", &window);
                                   // The long path cannot show whole in 80 px.
                                   field->setGeometry(10, 10, 80, 30);
                               },
                               {"px value"}},
                    LayoutCase{"two widgets of one layout on top of each other",
                               [](QWidget& window) {
                                   auto* layout = new QHBoxLayout(&window);
                                   auto* left = new QLabel("Left");
                                   auto* right = new QLabel("Right");
                                   left->setObjectName("left");
                                   right->setObjectName("right");
                                   layout->addWidget(left);
                                   layout->addWidget(right);
                                   // The window is shown and its layout run here so the labels
                                   // take their laid-out places first. The layout is then disabled
                                   // so it does not put them back after the hand move.
                                   window.show();
                                   QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                                   // As a widget moved by hand over its neighbour.
                                   layout->setEnabled(false);
                                   // Moved 5 px right of the left label's place, the right label
                                   // covers nearly all of it.
                                   right->move(left->pos() + QPoint(5, 0));
                               },
                               {"\"left\" (\"Left\") overlaps QLabel \"right\""}},
                    LayoutCase{"a widget that reaches out of its parent",
                               [](QWidget& window) {
                                   auto* box = new QWidget(&window);
                                   box->setObjectName("box");
                                   box->setGeometry(0, 0, 100, 100);
                                   auto* label = new QLabel("Hi", box);
                                   // From x 60 with a width of 80, the label reaches x 139, past
                                   // the box's right edge at 99.
                                   label->setGeometry(60, 10, 80, 30);
                               },
                               {"reaches out of QWidget \"box\""}},
                    LayoutCase{"the content of a scroll area, larger than its view by design",
                               [](QWidget& window) {
                                   auto* layout = new QVBoxLayout(&window);
                                   auto* scroll = new QScrollArea;
                                   auto* inside = new QWidget;
                                   // Content larger than its view is what a scroll area is for, so
                                   // this case must find nothing.
                                   inside->setFixedSize(1000, 1000);
                                   scroll->setWidget(inside);
                                   layout->addWidget(scroll);
                               },
                               {}},
                    LayoutCase{"content wider than a scroll area that does not scroll across",
                               [](QWidget& window) {
                                   auto* layout = new QVBoxLayout(&window);
                                   auto* scroll = new QScrollArea;
                                   scroll->setObjectName("rows");
                                   // With the horizontal bar always off, the right part of the
                                   // 1000 px content can never be reached, so it counts as cut
                                   // off. The expected text quotes the area's empty text.
                                   scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                                   auto* inside = new QWidget;
                                   inside->setFixedSize(1000, 100);
                                   scroll->setWidget(inside);
                                   layout->addWidget(scroll);
                               },
                               {"is cut off by QScrollArea \"rows\" (\"\"), which does not scroll across"}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return "Case" + std::to_string(info.index); });

TEST(Screenshot, TellsColoursInkAndWhereItLies) {
    QTemporaryDir folder;
    QImage image(100, 50, QImage::Format_RGB32);
    image.fill(QColor("#243447"));
    {
        QPainter painter(&image);
        // A quarter of the right half in white: "text" on the header colour.
        painter.fillRect(QRect(50, 0, 25, 25), Qt::white);
        // A near colour counts as the ground, not as ink.
        painter.fillRect(QRect(0, 0, 10, 10), QColor("#263649"));
    }
    const QString file = folder.filePath("shot.png");
    ASSERT_TRUE(image.save(file));
    // The picture shows the screen from (200, 100).
    const Harness::Screenshot shot(file, QRect(200, 100, 100, 50));

    const QRect left(200, 100, 50, 50);
    const QRect right(250, 100, 50, 50);
    EXPECT_EQ(shot.background(left), QColor("#243447"));
    // The left half holds 2500 pixels, and the near-colour square takes 100 of them: 2400 / 2500 =
    // 0.96.
    EXPECT_DOUBLE_EQ(shot.shareOf(left, QColor("#243447")), 1.0 - 100.0 / 2500.0);
    // The near colour differs from the ground by 2 in each channel, 6 in all, under the ink
    // threshold.
    EXPECT_DOUBLE_EQ(shot.ink(left), 0.0);
    // The white 25x25 square fills 625 of the right half's 2500 pixels: 0.25.
    EXPECT_DOUBLE_EQ(shot.ink(right), 0.25);
    EXPECT_TRUE(shot.holds(right));
    // 60 px from x 250 ends at x 309, past the picture's last column at 299.
    EXPECT_FALSE(shot.holds(QRect(250, 100, 60, 50)));
    // Outside the picture there is nothing to see.
    EXPECT_DOUBLE_EQ(shot.ink(QRect(0, 0, 50, 50)), 0.0);
    // (0,0,50,50) lies wholly left of and above the area at (200,100), so it maps to no pixels and
    // both checks give 0.
    EXPECT_DOUBLE_EQ(shot.shareOf(QRect(0, 0, 50, 50), QColor("#243447")), 0.0);
}

} // namespace
