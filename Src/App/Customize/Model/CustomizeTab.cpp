/*
 * Lists the five tabs in position order and decides which a device gets. shownTabs filters all()
 * through isShown, so the shown tabs keep position order. The Display tab and isCustomizable also
 * depend on the app's function switches.
 */
#include "App/Customize/Model/CustomizeTab.h"

#include "App/Config/AppConfigUtils.h"

namespace Nolvane::CustomizeTabs {

const std::vector<CustomizeTab>& all() {
    // This order defines tab positions; the segment bar and the tab view both follow it.
    static const std::vector<CustomizeTab> tabs{CustomizeTab::display, CustomizeTab::parameters,
                                                CustomizeTab::temperatureLines, CustomizeTab::powerLines,
                                                CustomizeTab::voltageLines};
    return tabs;
}

QString label(CustomizeTab tab) {
    switch (tab) {
    case CustomizeTab::display:
        return QStringLiteral("Display");
    case CustomizeTab::parameters:
        return QStringLiteral("Parameters");
    case CustomizeTab::temperatureLines:
        return QStringLiteral("Temperature Lines");
    case CustomizeTab::powerLines:
        return QStringLiteral("Power Lines");
    case CustomizeTab::voltageLines:
        return QStringLiteral("Voltage Lines");
    }
    return {};
}

bool isShown(CustomizeTab tab, const NvKit::NvDeviceFunction& functions) {
    switch (tab) {
    case CustomizeTab::display:
        return withPictures(functions);
    case CustomizeTab::parameters:
        // Either parameter kind is enough for the one editor.
        return functions.tcrParameter || functions.powerParameter;
    case CustomizeTab::temperatureLines:
        return functions.temperatureLine || functions.temperatureLine2 || functions.temperatureLine3;
    case CustomizeTab::powerLines:
        return functions.powerLine;
    case CustomizeTab::voltageLines:
        return functions.voltageLine;
    }
    return false;
}

std::vector<CustomizeTab> shownTabs(const NvKit::NvDeviceFunction& functions) {
    // A device with only tcrParameter and powerLine gets {parameters, powerLines}, so segment 1
    // selects the power curve.
    std::vector<CustomizeTab> shown;
    for (CustomizeTab tab : all()) {
        if (isShown(tab, functions)) {
            shown.push_back(tab);
        }
    }
    return shown;
}

bool withPictures(const NvKit::NvDeviceFunction& functions) {
    // A display with the switch off counts as no pictures, for the tab and for reads and writes
    // alike.
    return functions.display && AppConfigUtils::isFunctionEnabled(AppFunctionConfigName::display);
}

bool isCustomizable(const NvKit::NvDeviceFunction& functions) {
    return functions.customize() && AppConfigUtils::isFunctionEnabled(AppFunctionConfigName::customize);
}

} // namespace Nolvane::CustomizeTabs
