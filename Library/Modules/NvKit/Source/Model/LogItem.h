#pragma once

#include "NvKit/Source/Model/LogLeve.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace NvKit {

// One entry of the user-visible log.
struct LogItem {
    QString message;
    std::optional<QString> title;
    QDateTime time;
    LogLeve lever = LogLeve::info;

    // What the log page shows: the time as short date, a blank and short time in the user's locale and
    // time zone, then ": " and the message.
    QString displayString() const;
};

} // namespace NvKit
