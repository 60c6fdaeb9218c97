/*
 * Writes a plain-text report file before a fatal signal is allowed to end the process. With
 * crashOnExceptions it also records an uncaught exception's message and then aborts, so the
 * SIGABRT report includes that message. start prepares every string, the alternate stack and the
 * backtrace unwinder in advance. The handlers then touch only those globals, fixed buffers and
 * low-level calls such as write, open and backtrace. reportFolder reads the same state afterwards
 * and is empty until start has succeeded.
 */
#include "App/AppDelegate/CrashReporter.h"

#include <QCoreApplication>
#include <array>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace Nolvane {

namespace {

// Everything the handler needs is made before a signal can come: a handler may only call
// async-signal-safe functions, so it formats its numbers itself and writes with write(2).
std::string folderText;
// Program name and version followed by a newline: the first line of every report.
std::string programLine;
bool started = false;
constexpr std::array<int, 5> fatalSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Handlers run on this stack (SA_ONSTACK), so a crash caused by an exhausted main stack still has
// room to write its report.
char alternateStack[64 * 1024];

// write may write fewer bytes than asked, so the loop continues from where it stopped. It gives up
// quietly on an error or a zero-byte write, so a failing disk cannot stall the dying process.
void put(int fd, const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(fd, text, left);
        if (written <= 0) {
            return;
        }
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Decimal digits of `value` into `buffer` (at least 21 bytes).
const char* digits(unsigned long long value, char* buffer) {
    // Digits are filled backwards from the terminator at index 20, and the do-while still writes
    // one digit for zero. Twenty places fit the largest unsigned long long. For example, 305 puts
    // '3', '0', '5' at indexes 17 to 19 and returns buffer + 17.
    char* end = buffer + 20;
    *end = '\0';
    char* start = end;
    do {
        *--start = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return start;
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV (invalid memory access)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGFPE:
        return "SIGFPE (arithmetic fault)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGABRT:
        return "SIGABRT (abort)";
    default:
        return "a fatal signal";
    }
}

// Set by the end handler for an uncaught exception, read by the signal handler that follows.
char exceptionText[512];

void writeReport(int signal) {
    char seconds[21];
    char pid[21];
    // Seconds and process id together name the file: with seconds 5 and pid 42 the path is
    // folder/crash-5-42.txt.
    const char* secondsText = digits(static_cast<unsigned long long>(std::time(nullptr)), seconds);
    const char* pidText = digits(static_cast<unsigned long long>(::getpid()), pid);
    std::array<char, 4096> path{};
    // The folder text is cut to leave 64 bytes for the name. The name needs 7 bytes for "/crash-",
    // up to 20 for the seconds, 1 for "-", up to 20 for the pid, 4 for ".txt" and 1 for the
    // terminator: 53 in all.
    const std::size_t folderLength = std::min(folderText.size(), path.size() - 64);
    std::memcpy(path.data(), folderText.data(), folderLength);
    char* cursor = path.data() + folderLength;
    for (const char* piece : {"/crash-", secondsText, "-", pidText, ".txt"}) {
        const std::size_t length = std::strlen(piece);
        std::memcpy(cursor, piece, length);
        cursor += length;
    }
    *cursor = '\0';
    // O_EXCL never overwrites an existing report. If the name is taken or the folder is gone, no
    // report is written and the signal still runs its course.
    const int fd = ::open(path.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    put(fd, programLine.c_str());
    put(fd, "Ended by: ");
    put(fd, signalName(signal));
    put(fd, "\n");
    // Non-empty only when onTerminate ran first, so a report from a plain crash has no exception
    // line.
    if (exceptionText[0] != '\0') {
        put(fd, "Uncaught exception: ");
        put(fd, exceptionText);
        put(fd, "\n");
    }
    put(fd, "Time (seconds since 1970): ");
    put(fd, secondsText);
    put(fd, "\nProcess: ");
    put(fd, pidText);
    put(fd, "\n\nStack:\n");
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

// The report is written first; the signal is then raised again with its default action, so the
// process still ends by that signal.
void onFatalSignal(int signal) {
    writeReport(signal);
    // The handler was installed to run once; the signal now does what it does by default.
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Replaces the standard terminate handler. The message is cut to 511 bytes; the static,
// zero-filled buffer keeps its last byte as the terminator. abort then raises SIGABRT, whose
// handler writes the report including this text.
void onTerminate() {
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            std::strncpy(exceptionText, error.what(), sizeof exceptionText - 1);
        } catch (...) {
            std::strncpy(exceptionText, "(not a std::exception)", sizeof exceptionText - 1);
        }
    }
    std::abort();
}

} // namespace

bool CrashReporter::start(const std::filesystem::path& cacheFolder, bool crashOnExceptions) {
    if (started) {
        return true;
    }
    // Errors land in `error` instead of throwing. Success is judged by is_directory alone, so a
    // folder that already exists counts.
    const std::filesystem::path folder = cacheFolder / "crash-reports";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder, error)) {
        return false;
    }
    started = true;
    folderText = folder.string();
    programLine = (QCoreApplication::applicationName() + QStringLiteral(" ") +
                   QCoreApplication::applicationVersion() + QStringLiteral("\n"))
                      .toStdString();
    // backtrace() loads its unwinder on first use, which is not safe inside a handler: load it now.
    void* warmUp[1];
    ::backtrace(warmUp, 1);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    // SA_RESETHAND restores the default action on entry, so a second fault inside the handler ends
    // the process instead of re-entering it.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : fatalSignals) {
        ::sigaction(signal, &action, nullptr);
    }
    if (crashOnExceptions) {
        std::set_terminate(onTerminate);
    }
    return true;
}

std::optional<std::filesystem::path> CrashReporter::reportFolder() {
    if (!started) {
        return std::nullopt;
    }
    return std::filesystem::path(folderText);
}

} // namespace Nolvane
