#include "NvKit/Source/Utils/LogUtils.h"

namespace NvKit {

Plinthkit::BlockingQueue<LogItem>& LogUtils::logs() {
    // Never destroyed: workers and monitor threads log until the process ends.
    static auto* queue = new Plinthkit::BlockingQueue<LogItem>;
    return *queue;
}

void LogUtils::log(const QString& message, LogLeve leve, std::optional<QString> title) {
    logs().add(LogItem{message, std::move(title), QDateTime::currentDateTime(), leve});
}

LogItem LogUtils::take() {
    return logs().take();
}

} // namespace NvKit
