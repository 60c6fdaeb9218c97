#include "NvKit/Source/Model/NvError.h"

#include <mutex>

namespace NvKit {

namespace {

// Orders the making of an error before every read of it, across threads. Never destroyed: errors outlive
// static objects in futures that are let go late.
std::mutex& handOver() {
    static auto* lock = new std::mutex;
    return *lock;
}

} // namespace

void NvError::publish() const {
    std::lock_guard lock(handOver());
}

const NvError::Data& NvError::seen() const {
    std::lock_guard lock(handOver());
    return d;
}

void NvError::describe(std::string_view enumerationName, int code) {
    d.domainText = "NvKit.";
    d.domainText += enumerationName;
    d.errorCode = code;
    d.whatText = d.domainText + " error " + std::to_string(code);
    if (!d.context.detail.isEmpty()) {
        d.whatText += ": " + d.context.detail.toStdString();
    }
}

std::optional<NvError> NvError::from(std::exception_ptr exception) {
    if (!exception) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(exception);
    } catch (const NvError& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

QString NvError::textOf(std::exception_ptr exception) {
    if (!exception) {
        return {};
    }
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
    }
    return QStringLiteral("an unknown failure");
}

} // namespace NvKit
