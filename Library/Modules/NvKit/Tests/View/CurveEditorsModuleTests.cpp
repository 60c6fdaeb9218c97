/*
 * Checks that the power, voltage and temperature curve editors come from CurveEditorsModule, which
 * loads its own shared library on first use. Before any editor exists, the charts library is not
 * mapped into the process; afterward, both it and the module library are. Each editor is a child
 * of the given widget and a ParametersViewControllerDelegate that gives back the record it was
 * handed.
 */
#include "NvKit/Source/Controller/Customize/CurveEditorsModule.h"
#include "NvKit/Source/Controller/Customize/ParametersViewControllerDelegate.h"
#include "NvKit/Source/Model/Customize/Parameter.h"

#include <QFile>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using NvKit::CurveEditorsModule;

namespace {

// True when the name occurs anywhere in the process's memory map text. False as well when
// /proc/self/maps cannot be opened.
bool mapped(const char* library) {
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

TEST(CurveEditorsModule, TheEditorsComeFromThePrivateModuleAndTakeTheParameterRecord) {
    // Nothing links the charts: they come with the module, on first use.
    EXPECT_FALSE(mapped("libQt6Charts"));
    const auto record = std::make_shared<NvKit::Parameter>(
        1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 3, std::vector<std::uint16_t>(10, 20), NvKit::TemperatureLine(0),
        NvKit::TemperatureLine(0), NvKit::TemperatureLine(0), std::vector<double>(10, 3.0));
    QWidget tabs;
    for (auto curve : {CurveEditorsModule::Curve::power, CurveEditorsModule::Curve::voltage,
                       CurveEditorsModule::Curve::temperature}) {
        QWidget* editor = CurveEditorsModule::make(curve, &tabs);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->parentWidget(), &tabs);
        auto* delegate = dynamic_cast<NvKit::ParametersViewControllerDelegate*>(editor);
        ASSERT_NE(delegate, nullptr);
        delegate->setParameter(record);
        EXPECT_EQ(delegate->parameter(), record);
    }
    EXPECT_TRUE(mapped("libNvKitCurveCharts.so"));
    EXPECT_TRUE(mapped("libQt6Charts"));
    // Two calls give the same module: it is loaded once.
    EXPECT_EQ(CurveEditorsModule::module(), CurveEditorsModule::module());
}
