/*
 * Turns whatever a chain ended with into a PageFailure: a domain, a detail and, for an NvError,
 * the error itself with its code. ofEnded gets the exception out of a finished future and hands it
 * to of. A cancel with no exception reaches of as a null pointer. text() joins the parts it has.
 */
#include "NvKit/Source/Controller/PageFailure.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace NvKit {

namespace {

// "std::bad_alloc" rather than "St9bad_alloc".
QString typeName(const std::type_info& type) {
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // When demangling fails, the raw mangled name stands instead; freeing a null result does
    // nothing.
    const QString name = QString::fromLatin1(status == 0 && readable != nullptr ? readable : type.name());
    std::free(readable);
    return name;
}

} // namespace

PageFailure PageFailure::of(const std::exception_ptr& exception) {
    PageFailure failure;
    if (!exception) {
        failure.domainText = QStringLiteral("canceled");
        failure.detailText = QStringLiteral("the work was canceled before it ended");
        return failure;
    }
    // Rethrowing is the only way to tell what the pointer holds; NvError is tried first.
    try {
        std::rethrow_exception(exception);
    } catch (const NvError& error) {
        failure.domainText = error.domain();
        failure.detailText = error.detail();
        failure.nvError = error;
    } catch (const std::exception& error) {
        failure.domainText = typeName(typeid(error));
        failure.detailText = QString::fromLocal8Bit(error.what());
    } catch (...) {
        failure.domainText = QStringLiteral("unknown");
        failure.detailText = QStringLiteral("a failure that is no std::exception");
    }
    return failure;
}

std::optional<PageFailure> PageFailure::ofEnded(const QFuture<void>& ended) {
    // The future has finished: this only rethrows what it holds.
    try {
        // Waiting on the finished future rethrows any exception it holds; without one it returns
        // at once.
        QFuture<void>(ended).waitForFinished();
    } catch (...) {
        return of(std::current_exception());
    }
    // A cancel that left no exception still counts as a failure, told as "canceled".
    if (ended.isCanceled()) {
        return of(nullptr);
    }
    return std::nullopt;
}

QString PageFailure::text() const {
    QString text = domainText;
    // Domain "X", code 3 and detail "busy" give "X error 3: busy".
    if (const auto errorCode = code()) {
        text += QStringLiteral(" error ") + QString::number(*errorCode);
    }
    if (!detailText.isEmpty()) {
        text += QStringLiteral(": ") + detailText;
    }
    return text;
}

} // namespace NvKit
