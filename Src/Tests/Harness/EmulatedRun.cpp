// The program with emulated devices, for trying it without one (scripts/run --emulated): the same devices
// and files as the whole-program tests, on a mock USB bus that this process owns, and the program started
// as a child on the user's own display so that it sees the bus. Commands on standard input plug and unplug
// the devices while it runs; the run ends with the program, with its exit status.
//
//     NolvaneEmulatedRun PROGRAM [program arguments...]
#include "EmulatedDevices.h"
#include "UmockdevHarness.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>
#include <csignal>
#include <cstdio>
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
    "Type a command and Return: \"plug hid\", \"unplug hid\", \"plug dfu\", \"unplug dfu\".";

void carryOut(Harness::EmulatedDevices& devices, const QString& command) {
    if (command == "plug hid") {
        devices.plugHid();
    } else if (command == "unplug hid") {
        devices.unplugHid();
    } else if (command == "plug dfu") {
        devices.plugDfu();
    } else if (command == "unplug dfu") {
        devices.unplugDfu();
    } else if (!command.isEmpty()) {
        say(QString::fromLatin1(commands));
        return;
    }
    if (!command.isEmpty()) {
        say(QStringLiteral("done: ") + command);
    }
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
    int status = 1;
    {
        QCoreApplication application(argc, argv);
        QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("nolvane-emulated-XXXXXX")));
        const QString resources = Harness::EmulatedDevices::writeResources(folder.filePath("resources"));
        // Files to write into the devices: a signed package for the HID device, a DfuSe file for the DFU one.
        const QString package = folder.filePath("EMU-1 update 2.0.1.vrlx");
        const QString dfuse = folder.filePath("Lumen 60 firmware 1.0.3.vrl");
        Harness::EmulatedDevices::writePackage(package, 600, 4096);
        Harness::EmulatedDevices::writeDfuSeFile(dfuse, Harness::EmulatedDevices::dfuImage(20000));

        Harness::EmulatedDevices devices;
        devices.plugHid();
        say(QStringLiteral(
            "An emulated device \"EMU-1\" is plugged in; a DfuSe device \"Lumen 60\" can be."));
        say(QStringLiteral("Firmware files to try on the Rom Update page:\n  ") + package + "\n  " + dfuse);
        say(QString::fromLatin1(commands));

        QProcess program;
        auto environment = QProcessEnvironment::systemEnvironment();
        // The emulated devices' packages are signed with a test key: the program checks them against it.
        environment.insert("NOLVANE_RESOURCE_DIR", resources);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.setInputChannelMode(QProcess::ManagedInputChannel);
        QStringList arguments;
        for (int i = 2; i < argc; ++i) {
            arguments << QString::fromLocal8Bit(argv[i]);
        }
        QObject::connect(&program, &QProcess::finished, &application,
                         [&](int code, QProcess::ExitStatus how) {
                             status = how == QProcess::NormalExit ? code : 1;
                             QCoreApplication::quit();
                         });
        QObject::connect(&program, &QProcess::errorOccurred, &application, [&](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                std::fprintf(stderr, "cannot start %s\n", argv[1]);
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
    }
    NolvaneTest::UmockdevHarness::release();
    return status;
}
