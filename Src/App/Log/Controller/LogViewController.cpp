/*
 * Drains the shared log queue on a jthread and appends the lines to a read-only text view on the
 * main thread. The two threads hand off through taken under mutex: the reader fills it, queues
 * showTaken, then waits on shown until the main thread has emptied it or a stop is requested.
 * stopReading requests the stop, joins the thread and shows any batch left over; it runs when the
 * application is about to quit and on destruction.
 */
#include "App/Log/Controller/LogViewController.h"

#include "NvKit/Source/Utils/LogUtils.h"
#include "ui_LogViewController.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTextCursor>
#include <algorithm>
#include <pthread.h>

namespace Nolvane {

Plinthkit::Setting<LogViewController::Settings>& LogViewController::settings() {
    // Allocated once and never freed, so it outlives any page that reads it.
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
    // Started last in the constructor, after ui and the quit connection exist, because the first
    // batch queues showTaken, which writes to the view.
    reader = std::jthread([this](std::stop_token stop) {
        pthread_setname_np(pthread_self(), "Nolvane.log");
        readLogLoop(std::move(stop));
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

void LogViewController::readLogLoop(std::stop_token stop) {
    // A hop carries at least one line, even if the setting is zero or negative.
    const auto most = static_cast<std::size_t>(std::max(settings().get().linesPerHop, 1));
    auto& queue = NvKit::LogUtils::logs();
    for (;;) {
        const std::vector<NvKit::LogItem> items = queue.drain(most, stop);
        // An empty batch ends the loop without touching taken.
        if (items.empty()) {
            return;
        }
        std::vector<QString> lines;
        lines.reserve(items.size());
        for (const NvKit::LogItem& item : items) {
            lines.push_back(item.displayString());
        }
        std::unique_lock lock(mutex);
        // Kept where the main thread finds them even if the stop comes first.
        taken = std::move(lines);
        QMetaObject::invokeMethod(this, &LogViewController::showTaken, Qt::QueuedConnection);
        // wait returns false when the stop comes before taken is emptied. The batch then stays in
        // taken, and stopReading's showTaken appends it.
        if (!shown.wait(lock, stop, [this] { return taken.empty(); })) {
            return;
        }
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
    reader.request_stop();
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
        // Checked before each line. With a limit of 1,048,576, a text of exactly that length keeps
        // the next line, while one more character clears the view first.
        if (length > textLimit) {
            end.endEditBlock();
            view->clear();
            length = 0;
            end = QTextCursor(view->document());
            end.beginEditBlock();
        }
        end.insertText(line + QLatin1Char('\n'));
        // Counts the line feed too, so length grows by the characters actually inserted.
        length += line.size() + 1;
    }
    end.endEditBlock();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

} // namespace Nolvane
