#include "NvKit/Source/Model/NvError.h"

namespace NvKit {

void NvError::describe(std::string_view enumerationName, int code) {
    domainText = "NvKit.";
    domainText += enumerationName;
    errorCode = code;
    whatText = domainText + " error " + std::to_string(code);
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

} // namespace NvKit
