#include "NvKit/Source/Model/GlobelModel.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>

namespace NvKit {
namespace {

struct Application {
    std::mutex lock;
    QString id;
    std::atomic<unsigned> company{0};
};

Application& application() {
    static Application instance;
    return instance;
}

} // namespace

unsigned GlobelModel::companyId() {
    return application().company.load();
}

void GlobelModel::setApplicationId(const QString& applicationId) {
    auto& app = application();
    std::lock_guard guard(app.lock);
    app.id = applicationId;
    app.company = companyIdOf(applicationId);
}

QString GlobelModel::applicationId() {
    auto& app = application();
    std::lock_guard guard(app.lock);
    return app.id;
}

unsigned GlobelModel::companyIdOf(const QString& applicationId) {
    const QString last = applicationId.section(QLatin1Char('.'), -1);
    if (last.isEmpty()) {
        return 0;
    }
    std::uint64_t value = 0;
    for (const QChar c : last) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return 0;
        }
        value = value * 10 + static_cast<std::uint64_t>(c.unicode() - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return 0;
        }
    }
    return static_cast<unsigned>(value);
}

} // namespace NvKit
