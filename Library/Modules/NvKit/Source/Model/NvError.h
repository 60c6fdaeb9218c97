#pragma once

#include "NvKit/Source/Model/ErrorEnumerations.h"

#include <QException>
#include <QFuture>
#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace NvKit {

class NvIDevice;
class VrlxRecard;

// The context some cases carry: the device (DownloadError::rebootFailed, DeviceCommuniteError's flash
// and picture cases), the record (StHidDownloadError::writeRecordFailed), the section and picture index
// (StHidImageHandleError::writeImageError) and the slot index (DeviceCommuniteError::readImageError).
// Any case may say more in `detail` (how a dfu-util run ended, what the file system said); a case that
// stands for a failure from below (the zip reader, the file system, OpenSSL) keeps it as `cause`, and its
// text as the detail.
struct NvErrorContext {
    std::shared_ptr<NvIDevice> device = nullptr;
    std::shared_ptr<const VrlxRecard> record = nullptr;
    std::optional<int> section = std::nullopt;
    std::optional<int> index = std::nullopt;
    QString detail = QString();
    std::exception_ptr cause = nullptr;
};

// The one error type of the device and firmware-file operations: a case of any of the error
// enumerations with its context. It is thrown by the file readers and carried by the failed futures of
// the device operations, so a page catches this one type (`onFailed(page, [](const NvError&) {...})`).
// Its identity is a domain, "NvKit." and the enumeration's name, and a code, the case's position.
//
// An error is made on a worker and read on the main thread, handed over by Qt's futures through
// synchronisation that ThreadSanitizer cannot see; so each error orders itself: whoever makes or copies one
// publishes it, and every read of one acquires it first (one process-wide lock, held for no work at all).
class NvError : public QException {
public:
    using Case = std::variant<UserError, VrlFileReadError, VrlxFileReadError, DfuDeviceHandleError,
                              DownloadError, DfuDownloadError, StHidDownloadError, StHidImageHandleError,
                              StHidParameterHandleError, DeviceCommuniteError>;

    template <ErrorEnumeration E>
    NvError(E value, NvErrorContext context = {}) // NOLINT: a case converts to its error
        : d{value, std::move(context)} {
        describe(ErrorEnumerationName<E>::value, static_cast<int>(value));
        publish();
    }
    NvError(const NvError& other)
        : QException(other)
        , d(other.seen()) {
        publish();
    }
    NvError& operator=(const NvError& other) {
        if (this != &other) {
            d = other.seen();
            publish();
        }
        return *this;
    }
    ~NvError() override = default;

    // The case that stands for `cause`, a failure from below, keeping it and its text.
    template <ErrorEnumeration E> static NvError causedBy(E value, std::exception_ptr cause) {
        return NvError(value, {.detail = textOf(cause), .cause = cause});
    }

    const Case& value() const { return seen().errorCase; }

    // The case when it is one of E, otherwise no value.
    template <ErrorEnumeration E> std::optional<E> as() const {
        if (const E* value = std::get_if<E>(&seen().errorCase)) {
            return *value;
        }
        return std::nullopt;
    }

    // Errors compare by case; the context takes no part.
    template <ErrorEnumeration E> friend bool operator==(const NvError& error, E value) {
        return error.as<E>() == value;
    }
    friend bool operator==(const NvError& a, const NvError& b) {
        return a.seen().errorCase == b.seen().errorCase;
    }

    QString domain() const { return QString::fromStdString(seen().domainText); }
    int code() const { return seen().errorCode; }

    const std::shared_ptr<NvIDevice>& device() const { return seen().context.device; }
    const std::shared_ptr<const VrlxRecard>& record() const { return seen().context.record; }
    std::optional<int> section() const { return seen().context.section; }
    std::optional<int> index() const { return seen().context.index; }
    const QString& detail() const { return seen().context.detail; }
    const std::exception_ptr& cause() const { return seen().context.cause; }

    const char* what() const noexcept override { return seen().whatText.c_str(); }
    void raise() const override { throw *this; }
    NvError* clone() const override { return new NvError(*this); }

    // An operation that ended without running: its worker was stopped before it came to it.
    class Canceled : public std::runtime_error {
    public:
        Canceled()
            : std::runtime_error("the operation was canceled before it ran") {}
    };

    // The error an operation ended with, for tests and tools: waits for `future`; no value when it
    // succeeded. Any other end is thrown, since it is neither: an exception of another type as it is,
    // and a future canceled without an error as Canceled.
    template <typename T> static std::optional<NvError> failureOf(QFuture<T> future) {
        try {
            future.waitForFinished();
        } catch (const NvError& error) {
            return error;
        }
        if (future.isCanceled()) {
            throw Canceled();
        }
        return std::nullopt;
    }

    // The NvError that `exception` holds, if it holds one.
    static std::optional<NvError> from(std::exception_ptr exception);
    // What `exception` says: its what() text; empty for none.
    static QString textOf(std::exception_ptr exception);

private:
    struct Data {
        Case errorCase;
        NvErrorContext context;
        std::string domainText = std::string();
        int errorCode = 0;
        std::string whatText = std::string();
    };

    void describe(std::string_view enumerationName, int code);
    // After the error was made or changed, and before anything of it is read.
    void publish() const;
    const Data& seen() const;

    Data d;
};

} // namespace NvKit
