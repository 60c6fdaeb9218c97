/*
 * Colours the header from the configuration and reports it as dark when the background's lightness
 * is below 0.55.
 */
#include "App/HomePage/View/MainHeaderBar.h"

#include "App/Config/AppConfigUtils.h"
#include "Plinthkit/Source/CommonUtil/Window/ViewLayer.h"

namespace Nolvane {

MainHeaderBar::MainHeaderBar(QWidget* parent)
    : QWidget(parent) {
    Plinthkit::setBackgroundColor(this, AppConfigUtils::color(AppColorConfigName::headerBackground));
}

bool MainHeaderBar::isDark() const {
    const auto color = Plinthkit::backgroundColor(this);
    // With no background colour set, the bar counts as light.
    return color && color->lightnessF() < 0.55;
}

} // namespace Nolvane
