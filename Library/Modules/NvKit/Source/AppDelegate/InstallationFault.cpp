/*
 * Stops the program for an installation fault, adding a sentence that names the program and asks
 * for it to be installed again.
 */
#include "NvKit/Source/AppDelegate/InstallationFault.h"

#include "Plinthkit/Source/CommonUtil/Window/ProgramExit.h"

#include <QGuiApplication>

namespace NvKit {

void stopForInstallationFault(const QString& fault) {
    const QString program = QGuiApplication::applicationDisplayName();
    Plinthkit::ProgramExit::stop(fault + QStringLiteral(" %1 cannot go on; install %1 again.").arg(program));
}

} // namespace NvKit
