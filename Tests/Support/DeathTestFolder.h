#pragma once

// A temporary folder for a death test, made and removed by the test's own process. In GoogleTest's
// "threadsafe" style the dying child runs the test again from its start; a folder it made there would
// outlive it, for it ends by _Exit or a signal. So the first process to make one names it in the
// environment, which the child inherits, and the child takes that folder instead of making its own:
//
//     TEST(ThingDeathTest, ...) {
//         GTEST_FLAG_SET(death_test_style, "threadsafe");
//         const TestSupport::DeathTestFolder folder;   // the same folder in the child
//         EXPECT_EXIT({ ...write into folder.path(), then die... }, testing::ExitedWithCode(1), "");
//     }

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>
#include <optional>

namespace TestSupport {

class DeathTestFolder {
public:
    DeathTestFolder() {
        const QByteArray inherited = qgetenv(variable);
        if (!inherited.isEmpty()) {
            folder = QString::fromLocal8Bit(inherited);
            return;
        }
        owned.emplace();
        folder = owned->path();
        qputenv(variable, folder.toLocal8Bit());
    }
    ~DeathTestFolder() {
        if (owned) {
            qunsetenv(variable);
        }
    }
    DeathTestFolder(const DeathTestFolder&) = delete;
    DeathTestFolder& operator=(const DeathTestFolder&) = delete;

    const QString& path() const { return folder; }

private:
    static constexpr const char* variable = "NOLVANE_DEATH_TEST_FOLDER";
    std::optional<QTemporaryDir> owned;
    QString folder;
};

} // namespace TestSupport
