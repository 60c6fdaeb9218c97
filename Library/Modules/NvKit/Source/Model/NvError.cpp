#include "NvKit/Source/Model/NvError.h"

namespace NvKit {

void NvError::describe(std::string_view enumerationName, int code) {
    domainText = "NvKit.";
    domainText += enumerationName;
    errorCode = code;
    whatText = domainText + " error " + std::to_string(code);
    if (!errorContext.detail.isEmpty()) {
        whatText += ": " + errorContext.detail.toStdString();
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
