#pragma once

// The tabs of the customisation page, in position order, and when a device gets each. The segment bar and
// the tab view list the same entries in the same order, so segment i selects tab i:
//
//   position  tab                 label                shown when the device has
//   0         display             "Display"            display (and the "display" switch is on)
//   1         parameters          "Parameters"         tcrParameter or powerParameter
//   2         temperature curves  "Temperature Lines"  temperatureLine, temperatureLine2 or temperatureLine3
//   3         power curve         "Power Lines"        powerLine
//   4         voltage curve       "Voltage Lines"      voltageLine

#include "NvKit/Source/Model/Device/NvDeviceFunction.h"

#include <QString>
#include <vector>

namespace Nolvane {

enum class CustomizeTab { display, parameters, temperatureLines, powerLines, voltageLines };

namespace CustomizeTabs {

inline constexpr int count = 5;

// Every tab, in position order.
const std::vector<CustomizeTab>& all();
QString label(CustomizeTab tab);
// Whether a device with these functions gets the tab. The Display tab also needs the "display" switch: a
// page with pictures switched off shows neither its segment nor its tab.
bool isShown(CustomizeTab tab, const NvKit::NvDeviceFunction& functions);
// The tabs such a device gets, in position order.
std::vector<CustomizeTab> shownTabs(const NvKit::NvDeviceFunction& functions);
// Whether reads and writes take the pictures: the device has a display and the "display" switch is on.
bool withPictures(const NvKit::NvDeviceFunction& functions);
// Whether the page does anything for the device: it can be customised and the "customize" switch is on.
bool isCustomizable(const NvKit::NvDeviceFunction& functions);

} // namespace CustomizeTabs

} // namespace Nolvane
