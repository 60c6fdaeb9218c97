#pragma once

#include "NvKit/Source/Model/ErrorEnumerations.h"

#include <QException>
#include <QFuture>
#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace NvKit {

class NvIDevice;
class VrlxRecard;

// The context some cases carry: the device (DownloadError::rebootFailed, DeviceCommuniteError's flash
// and picture cases), the record (StHidDownloadError::writeRecordFailed), the section and picture index
// (StHidImageHandleError::writeImageError) and the slot index (DeviceCommuniteError::readImageError).
struct NvErrorContext {
    std::shared_ptr<NvIDevice> device = nullptr;
    std::shared_ptr<const VrlxRecard> record = nullptr;
    std::optional<int> section = std::nullopt;
    std::optional<int> index = std::nullopt;
};

// The one error type of the device and firmware-file operations: a case of any of the error
// enumerations with its context. It is thrown by file operations and carried by failed QFutures
// (QPromise::setException, QtFuture::makeExceptionalFuture; `onFailed([](const NvError&) {...})`).
// Its identity is a domain, "NvKit." and the enumeration's name, and a code, the case's position.
class NvError : public QException {
public:
    using Case = std::variant<UserError, VrlFileReadError, VrlxFileReadError, DfuDeviceHandleError,
                              DownloadError, DfuDownloadError, StHidDownloadError, StHidImageHandleError,
                              StHidParameterHandleError, DeviceCommuniteError>;

    template <ErrorEnumeration E>
    NvError(E value, NvErrorContext context = {}) // NOLINT: a case converts to its error
        : errorCase(value)
        , errorContext(std::move(context)) {
        describe(ErrorEnumerationName<E>::value, static_cast<int>(value));
    }

    const Case& value() const { return errorCase; }

    // The case when it is one of E, otherwise no value.
    template <ErrorEnumeration E> std::optional<E> as() const {
        if (const E* value = std::get_if<E>(&errorCase)) {
            return *value;
        }
        return std::nullopt;
    }

    // Errors compare by case; the context takes no part.
    template <ErrorEnumeration E> friend bool operator==(const NvError& error, E value) {
        return error.as<E>() == value;
    }
    friend bool operator==(const NvError& a, const NvError& b) { return a.errorCase == b.errorCase; }

    QString domain() const { return QString::fromStdString(domainText); }
    int code() const { return errorCode; }

    const std::shared_ptr<NvIDevice>& device() const { return errorContext.device; }
    const std::shared_ptr<const VrlxRecard>& record() const { return errorContext.record; }
    std::optional<int> section() const { return errorContext.section; }
    std::optional<int> index() const { return errorContext.index; }

    const char* what() const noexcept override { return whatText.c_str(); }
    void raise() const override { throw *this; }
    NvError* clone() const override { return new NvError(*this); }

    // The error a failed operation ended with: waits for `future`, and gives the NvError it failed with;
    // no value when it succeeded or failed with another exception.
    template <typename T> static std::optional<NvError> failureOf(QFuture<T> future) {
        return catchFailure([&future] { future.waitForFinished(); });
    }

    // The NvError that `exception` holds, if it holds one.
    static std::optional<NvError> from(std::exception_ptr exception);

private:
    void describe(std::string_view enumerationName, int code);
    template <typename Wait> static std::optional<NvError> catchFailure(Wait&& wait) {
        try {
            wait();
        } catch (...) {
            return from(std::current_exception());
        }
        return std::nullopt;
    }

    Case errorCase;
    NvErrorContext errorContext;
    std::string domainText;
    int errorCode = 0;
    std::string whatText;
};

} // namespace NvKit
