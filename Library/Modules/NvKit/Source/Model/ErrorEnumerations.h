#pragma once

// The failure cases of the device and firmware-file operations, one enumeration per area. A case's code
// is its zero-based position in its enumeration, so the order of the cases is part of the interface: new
// cases go at the end. Cases carry no text; some carry context (see NvError).

#include <concepts>
#include <string_view>

namespace NvKit {

enum class UserError {
    initWorkPathfiled,
    dfuutilNotFound,
};

// fileSizeError: the chosen file is larger than the readers' size cap and is not read.
enum class VrlFileReadError {
    signatureError,
    fileVersionError,
    suffixError,
    createTempFileError,
    fileSizeError,
};

enum class VrlxFileReadError {
    readConfigFileError,
    readRomConfigError,
    readRomDataError,
    singedError,
    createTempPathError,
    readRecordError,
    romNotSupport,
};

enum class DfuDeviceHandleError {
    readImageError,
    writeImageError,
    generateImageDataError,
    readParaError,
    writeParaError,
};

// rebootFailed carries the device that did not switch mode.
enum class DownloadError {
    rebootFailed,
};

enum class DfuDownloadError {
    romFileNotMatch,
    downloadError,
};

// writeRecordFailed carries the record that was not acknowledged.
enum class StHidDownloadError {
    writeRecordFailed,
    rebootToBootloadFailed,
    rebootToAppFailed,
    romFileNotMatch,
    hidFileNotExit,
    hidFileAnalyzFailed,
    writeProgramFinalFailed,
    writeExFlashFinalFailed,
    writeExFlashMd5Failed,
    flashBinError,
};

// writeImageError carries the section number and the picture index.
enum class StHidImageHandleError {
    writeImageError,
    readImageError,
    readImageDataFromFileFailed,
    writeFinalFailed,
};

enum class StHidParameterHandleError {
    writePowerLineFailed,
    writeTemperatureLineFailed,
    writeTcrFailed,
    writeLcdLightFailed,
    writeParameterStartFailed,
    writeParameterEndFailed,
    writePowerFailed,
};

// earseFlashFailed and earseExFlashFailed carry the device; readImageError the index and the device.
enum class DeviceCommuniteError {
    earseFlashFailed,
    readImageError,
    earseExFlashFailed,
    imageDataCountError,
    readParameterFailed,
};

// The enumeration's own name, which makes up its error domain.
template <typename E> struct ErrorEnumerationName;

#define NVKIT_ERROR_ENUMERATION_NAME(E)                                                                      \
    template <> struct ErrorEnumerationName<E> { static constexpr std::string_view value = #E; };
NVKIT_ERROR_ENUMERATION_NAME(UserError)
NVKIT_ERROR_ENUMERATION_NAME(VrlFileReadError)
NVKIT_ERROR_ENUMERATION_NAME(VrlxFileReadError)
NVKIT_ERROR_ENUMERATION_NAME(DfuDeviceHandleError)
NVKIT_ERROR_ENUMERATION_NAME(DownloadError)
NVKIT_ERROR_ENUMERATION_NAME(DfuDownloadError)
NVKIT_ERROR_ENUMERATION_NAME(StHidDownloadError)
NVKIT_ERROR_ENUMERATION_NAME(StHidImageHandleError)
NVKIT_ERROR_ENUMERATION_NAME(StHidParameterHandleError)
NVKIT_ERROR_ENUMERATION_NAME(DeviceCommuniteError)
#undef NVKIT_ERROR_ENUMERATION_NAME

template <typename E>
concept ErrorEnumeration = requires {
    { ErrorEnumerationName<E>::value } -> std::convertible_to<std::string_view>;
};

} // namespace NvKit
