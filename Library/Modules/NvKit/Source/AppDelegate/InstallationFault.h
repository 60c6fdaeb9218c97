#pragma once

#include <QString>

namespace NvKit {

// A fault of the installation (a scene, a module or a shipped resource that is missing or wrong): the
// program cannot go on. `fault` says what is wrong and names the piece; the message goes to standard
// error and to the user, and the program ends with status 1 (Plinthkit::ProgramExit::stop). The caller
// returns at once and leaves the rest to the stop; it may be called before the main loop runs.
void stopForInstallationFault(const QString& fault);

} // namespace NvKit
