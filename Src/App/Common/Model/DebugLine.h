#pragma once

#include <QString>

namespace Nolvane {

// A line for whoever runs the program from a terminal: standard output, flushed at once. The user sees
// only the log page.
void debugLine(const QString& text);

} // namespace Nolvane
