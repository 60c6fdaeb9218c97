#pragma once

#include <QString>

namespace NvKit {

// The application's company number, which decides the devices the program admits: the last "."-separated
// part of the application id read as a decimal number. 0 (also for an id without such a part) admits
// every device.
class GlobelModel {
public:
    GlobelModel() = delete;

    // The company number of the application id in use; 0 until one is set.
    static unsigned companyId();

    // The program sets its application id once at start-up, before the first device is offered.
    static void setApplicationId(const QString& applicationId);
    static QString applicationId();

    // The company number `applicationId` names: its last part when that is a decimal number that fits an
    // unsigned 32-bit number (digits only, no sign or blanks), otherwise 0.
    static unsigned companyIdOf(const QString& applicationId);
};

} // namespace NvKit
