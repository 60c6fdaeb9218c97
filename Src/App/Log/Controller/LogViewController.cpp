#include "App/Log/Controller/LogViewController.h"

#include "NvKit/Source/Utils/LogUtils.h"
#include "ui_LogViewController.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTextCursor>
#include <pthread.h>

namespace Nolvane {

Plinthkit::Setting<LogViewController::Settings>& LogViewController::settings() {
    static auto* setting = new Plinthkit::Setting<Settings>();
    return *setting;
}

LogViewController::LogViewController(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::LogViewController>()) {
    ui->setupUi(this);
    ui->logTextView->setReadOnly(true);
    ui->logTextView->setUndoRedoEnabled(false);
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &LogViewController::stopReading);
    }
    reader = std::thread([this] {
        pthread_setname_np(pthread_self(), "Nolvane.log");
        readLogLoop();
    });
}

LogViewController::~LogViewController() {
    stopReading();
}

QPlainTextEdit* LogViewController::logTextView() const {
    return ui->logTextView;
}

std::size_t LogViewController::linesWaiting() {
    std::lock_guard lock(mutex);
    return taken.size();
}

void LogViewController::readLogLoop() {
    const Settings tuning = settings().get();
    auto& queue = NvKit::LogUtils::logs();
    std::unique_lock lock(mutex);
    while (!stopping) {
        lock.unlock();
        std::vector<QString> lines;
        if (auto item = queue.take(tuning.pollSeconds)) {
            lines.push_back(item->displayString());
            while (static_cast<int>(lines.size()) < tuning.linesPerHop) {
                auto more = queue.take(0);
                if (!more) {
                    break;
                }
                lines.push_back(more->displayString());
            }
        }
        lock.lock();
        if (lines.empty()) {
            continue;
        }
        // Kept where the main thread finds them even if the stop comes first.
        taken = std::move(lines);
        QMetaObject::invokeMethod(this, &LogViewController::showTaken, Qt::QueuedConnection);
        shown.wait(lock, [this] { return taken.empty() || stopping; });
    }
}

void LogViewController::showTaken() {
    std::vector<QString> lines;
    {
        std::lock_guard lock(mutex);
        lines.swap(taken);
    }
    appendLines(lines);
    shown.notify_all();
}

void LogViewController::stopReading() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    shown.notify_all();
    if (reader.joinable()) {
        reader.join();
    }
    showTaken();
}

void LogViewController::appendLog(const QString& line) {
    appendLines({line});
}

void LogViewController::appendLines(const std::vector<QString>& lines) {
    if (lines.empty()) {
        return;
    }
    QPlainTextEdit* view = ui->logTextView;
    // One edit of the document for all of them: it is laid out once, not once per line.
    QTextCursor end(view->document());
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    for (const QString& line : lines) {
        if (length > textLimit) {
            end.endEditBlock();
            view->clear();
            length = 0;
            end = QTextCursor(view->document());
            end.beginEditBlock();
        }
        end.insertText(line + QLatin1Char('\n'));
        length += line.size() + 1;
    }
    end.endEditBlock();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

} // namespace Nolvane
