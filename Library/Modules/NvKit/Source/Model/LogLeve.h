#pragma once

namespace NvKit {

// The level of a user-visible log entry. Every producer logs at `info`.
enum class LogLeve {
    waring,
    info,
    error,
    fetal,
};

} // namespace NvKit
