#pragma once

#include "NvKit/Source/Model/LogItem.h"
#include "Plinthkit/Source/DataStruct/BlockingQueue.h"

#include <optional>

namespace NvKit {

// The user-visible log: one process-wide queue that any thread adds to and the log page drains.
class LogUtils {
public:
    // The queue, made on first use and never replaced.
    static Plinthkit::BlockingQueue<LogItem>& logs();

    // Adds an entry made now. Never blocks for long, never fails.
    static void log(const QString& message, LogLeve leve = LogLeve::info,
                    std::optional<QString> title = std::nullopt);

    // Removes and returns the oldest entry, waiting as long as it takes for one.
    static LogItem take();
};

} // namespace NvKit
