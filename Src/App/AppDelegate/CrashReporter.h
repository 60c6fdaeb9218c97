#pragma once

// The program's crash reporter: when the program dies of a fatal signal (a crash, an abort, an uncaught
// exception), it writes a short report into the folder "crash-reports" of its own cache folder before it
// goes: the program and version, the signal, the time, and the stack as far as it can be read. Nothing
// leaves the machine.

#include <filesystem>
#include <optional>

namespace Nolvane {

class CrashReporter {
public:
    CrashReporter() = delete;

    // Installs the handlers once (later calls do nothing). With `crashOnExceptions`, an exception that no
    // one catches ends the program with a report saying so; otherwise the standard library's own end
    // stands. False when the report folder cannot be made: no handler is installed then.
    static bool start(const std::filesystem::path& cacheFolder, bool crashOnExceptions);

    // The folder the reports go to, once started.
    static std::optional<std::filesystem::path> reportFolder();
};

} // namespace Nolvane
