// The program with emulated devices, for trying it without one (scripts/run --emulated): the same devices
// and files as the whole-program tests, on a mock USB bus that this process owns, and the program started
// as a child on the user's own display so that it sees the bus. Commands on standard input plug and unplug
// the devices while it runs; the run ends with the program, with its exit status.
//
// The terminal is the user's console for the devices: it shows what is plugged in, where the firmware files
// are, the commands and their answers, nothing else. What the program writes (its debug lines, dfu-util's
// output that it relays, a whole download's progress) and what this process writes on standard error go to
// a log file, named at the start and kept after the run. The firmware files lie in a folder of the run
// without spaces, where the program starts, so that its file panel opens on them.
//
//     NolvaneEmulatedRun PROGRAM [program arguments...]
#include "EmulatedDevices.h"
#include "UmockdevHarness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

QProcess* running = nullptr;

void passOn(int signal) {
    if (running != nullptr && running->processId() > 0) {
        ::kill(static_cast<pid_t>(running->processId()), signal);
    }
}

void say(const QString& text) {
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

const char* const commands =
    "Commands, each followed by Return:\n"
    "  plug hid, unplug hid   the device in application mode, \"EMU-1\"\n"
    "  plug dfu, unplug dfu   the device in DFU mode, \"Lumen 60\", written by dfu-util\n"
    "  help                   this list\n"
    "Quit the program's window, or press Ctrl+C here, to end the run.";

// What a plug or an unplug did, in the user's words.
QString plugged(const QString& device, bool was, bool is) {
    if (was == is) {
        return device + (is ? " is plugged in already." : " is not plugged in.");
    }
    return device + (is ? " is plugged in." : " is unplugged.");
}

void carryOut(Harness::EmulatedDevices& devices, const QString& command) {
    if (command.isEmpty()) {
        return;
    }
    const bool hid = devices.hidPlugged();
    const bool dfu = devices.dfuPlugged();
    if (command == "plug hid") {
        devices.plugHid();
    } else if (command == "unplug hid") {
        devices.unplugHid();
    } else if (command == "plug dfu") {
        devices.plugDfu();
    } else if (command == "unplug dfu") {
        devices.unplugDfu();
    } else {
        if (command != "help") {
            say("Unknown command \"" + command + "\".");
        }
        say(QString::fromLatin1(commands));
        return;
    }
    say(command.endsWith("hid") ? plugged("EMU-1", hid, devices.hidPlugged())
                                : plugged("Lumen 60", dfu, devices.dfuPlugged()));
}

// Empties the log and sends this process's standard error there. False when it cannot be written.
bool startLog(const QString& log) {
    // Appending, as the program does: two writers of one file never overwrite each other's lines.
    const int descriptor =
        ::open(QFile::encodeName(log).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return false;
    }
    ::dup2(descriptor, STDERR_FILENO);
    ::close(descriptor);
    return true;
}

// The run itself, on the bus that main has set up; the exit status.
int run(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QString log = QStringLiteral(NOLVANE_EMULATED_LOG);
    if (!startLog(log)) {
        std::fprintf(stderr, "cannot write the log file %s\n", QFile::encodeName(log).constData());
        return 1;
    }
    // The temporary folder's path has no spaces, so that a path is typed into the file panel as it is.
    QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("nolvane-emulated-XXXXXX")));
    const QString resources = Harness::EmulatedDevices::writeResources(folder.filePath("resources"));
    const QDir firmware(folder.filePath("firmware"));
    QDir().mkpath(firmware.path());
    // Files to write into the devices: a signed package for the HID device, a DfuSe file for the DFU one.
    const QString package = QStringLiteral("EMU-1-update-2.0.1.vrlx");
    const QString dfuse = QStringLiteral("Lumen-60-firmware-1.0.3.vrl");
    Harness::EmulatedDevices::writePackage(firmware.filePath(package), 600, 4096);
    Harness::EmulatedDevices::writeDfuSeFile(firmware.filePath(dfuse),
                                             Harness::EmulatedDevices::dfuImage(20000));

    Harness::EmulatedDevices devices;
    devices.plugHid();
    say("Nolvane runs with emulated devices. What it writes goes to the log file\n  " + log);
    say(QStringLiteral("The device in application mode, \"EMU-1\", is plugged in."));
    say("Firmware files for the Rom Update page, in the folder where its file panel opens:\n  " +
        firmware.path());
    say("    " + package.leftJustified(30) + "a signed package for EMU-1");
    say("    " + dfuse.leftJustified(30) + "a DfuSe file for Lumen 60 (current after plug dfu, unplug hid)");
    say(QString::fromLatin1(commands));

    QProcess program;
    auto environment = QProcessEnvironment::systemEnvironment();
    // The emulated devices' packages are signed with a test key: the program checks them against it.
    environment.insert("NOLVANE_RESOURCE_DIR", resources);
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(firmware.path());
    program.setStandardOutputFile(log, QIODevice::Append);
    program.setStandardErrorFile(log, QIODevice::Append);
    program.setInputChannelMode(QProcess::ManagedInputChannel);
    QStringList arguments;
    for (int i = 2; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    int status = 1;
    QObject::connect(&program, &QProcess::finished, &application, [&](int code, QProcess::ExitStatus how) {
        status = how == QProcess::NormalExit ? code : 1;
        QCoreApplication::quit();
    });
    QObject::connect(&program, &QProcess::errorOccurred, &application, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            say("Cannot start " + QString::fromLocal8Bit(argv[1]) + ": " + program.errorString());
            QCoreApplication::exit(1);
        }
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char line[256];
        const ssize_t length = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (length <= 0) {
            input.setEnabled(false);
            return;
        }
        for (const QString& command : QString::fromLocal8Bit(line, length).split('\n')) {
            carryOut(devices, command.trimmed());
        }
    });
    running = &program;
    std::signal(SIGTERM, passOn);
    std::signal(SIGINT, passOn);
    program.start(QString::fromLocal8Bit(argv[1]), arguments);
    const int loop = application.exec();
    running = nullptr;
    if (program.state() != QProcess::NotRunning) {
        program.terminate();
        program.waitForFinished(10000);
    }
    status = loop != 0 ? loop : status;
    say(QStringLiteral("The program has ended (exit status %1); what it wrote is in\n  ").arg(status) + log);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [arguments...]\n", argv[0]);
        return 64;
    }
    if (!NolvaneTest::UmockdevHarness::setUpProcess(argv)) {
        return 1;
    }
    const int status = run(argc, argv);
    NolvaneTest::UmockdevHarness::release();
    return status;
}
