#include "NvKit/Source/Utils/LogUtils.h"

namespace NvKit {

Plinthkit::BlockingQueue<LogItem>& LogUtils::logs() {
    static Plinthkit::BlockingQueue<LogItem> queue;
    return queue;
}

void LogUtils::log(const QString& message, LogLeve leve, std::optional<QString> title) {
    logs().add(LogItem{message, std::move(title), QDateTime::currentDateTime(), leve});
}

LogItem LogUtils::take() {
    return logs().take();
}

} // namespace NvKit
