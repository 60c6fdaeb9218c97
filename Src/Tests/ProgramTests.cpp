#include <QProcess>
#include <gtest/gtest.h>

// The program starts, shows its window and leaves cleanly when asked to terminate.
TEST(Program, StartsAndQuitsCleanlyOnTerminate) {
    QProcess program;
    program.start(QStringLiteral(NOLVANE_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // Still running after a moment: it did not fail at start.
    EXPECT_FALSE(program.waitForFinished(1500));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}
