/*
 * Lets a widget test compare scale factors by running itself again. runAtScale starts this same
 * program filtered to the current test, with QT_SCALE_FACTOR set and a result-file path in the
 * environment. In that child inScaledRun is true and reportFromScaledRun writes the bytes to the
 * file, which the parent reads once the child has ended with status 0. A timeout, a crash or a
 * nonzero exit adds a failure to the parent's test.
 */
#include "Window/ScaledRun.h"

#include "Patience.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>

namespace TestSupport {

namespace {

// The file a run at another scale leaves its result in; set only in such a run.
constexpr const char* resultVariable = "NOLVANE_SCALED_RUN_RESULT";

} // namespace

bool inScaledRun() {
    return qEnvironmentVariableIsSet(resultVariable);
}

void reportFromScaledRun(const QByteArray& result) {
    QFile out(qEnvironmentVariable(resultVariable));
    if (!out.open(QIODevice::WriteOnly) || out.write(result) != result.size()) {
        ADD_FAILURE() << "the result could not be handed on: " << out.errorString().toStdString();
    }
}

std::optional<QByteArray> runAtScale(const QString& scale) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    QTemporaryDir folder;
    if (!folder.isValid()) {
        ADD_FAILURE() << "no folder for the run's result";
        return std::nullopt;
    }
    const QString result = folder.filePath(QStringLiteral("result"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    environment.insert(QString::fromLatin1(resultVariable), result);
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    // When the wait runs out, the run is killed and waited for again, so it has ended before its
    // output is read.
    const bool ended = run.waitForFinished(patientMs(std::chrono::seconds(60)));
    if (!ended) {
        run.kill();
        run.waitForFinished();
    }
    const std::string output = run.readAll().toStdString();
    if (!ended || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        ADD_FAILURE() << "the run at scale " << scale.toStdString() << (ended ? " failed" : " did not end")
                      << ":\n"
                      << output;
        return std::nullopt;
    }
    QFile reported(result);
    // A child that passed without reporting leaves no file, which gives an empty array rather than
    // std::nullopt.
    return reported.open(QIODevice::ReadOnly) ? reported.readAll() : QByteArray();
}

} // namespace TestSupport
