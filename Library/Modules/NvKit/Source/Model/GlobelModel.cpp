/*
 * Keeps the application id and its company number in one process-wide record, made on first use.
 * The setter writes both under the lock, and the number is also kept atomic so companyId() can
 * read it without taking the lock.
 */
#include "NvKit/Source/Model/GlobelModel.h"

#include "Plinthkit/Source/CommonUtil/Digits.h"

#include <atomic>
#include <cstdint>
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
    // section(-1) takes the text after the last dot, so "app.7" gives 7; a part that is not a
    // number gives 0.
    const QString last = applicationId.section(QLatin1Char('.'), -1);
    return Plinthkit::fromDigits<std::uint32_t>(last.toUtf8().toStdString()).value_or(0);
}

} // namespace NvKit
