#pragma once

// The log page: the user-visible log, one line per log item ("short date short time: message"), newest at
// the bottom, read-only.
//
// One reader, on a thread of its own, takes the items from the process-wide log queue in the order they
// were added: it sleeps in the queue until items come, takes what has come (up to a hop's worth) in one
// go and hands it to the main thread, where the lines are appended to the text view; it takes more only
// once those are shown. A page at rest therefore never wakes. Before a line is appended, a text longer
// than 1,048,576 characters is dropped whole (a text of exactly that length stays).
//
// The reader starts with the page and stops at once when the application quits or the page goes (its
// waits end on the stop request): lines it took and had not shown yet are shown then (nothing it took is
// lost), items it had not taken stay in the queue. It never waits on the main thread in a way a quitting
// main thread could not end.

#include "Plinthkit/Source/DataStruct/Setting.h"

#include <QWidget>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace Ui {
class LogViewController;
}

class QPlainTextEdit;

namespace Nolvane {

class LogViewController : public QWidget {
    Q_OBJECT
public:
    // Beyond this many characters the text is dropped before the next line.
    static constexpr qsizetype textLimit = 0x100000;

    struct Settings {
        // The most lines one hop to the main thread carries.
        int linesPerHop = 256;
    };
    static Plinthkit::Setting<Settings>& settings();

    explicit LogViewController(QWidget* parent = nullptr);
    ~LogViewController() override;

    // Appends one line and a line feed (main thread).
    void appendLog(const QString& line);
    // Stops the reader and shows what it took (main thread). Idempotent.
    void stopReading();

    QPlainTextEdit* logTextView() const;
    // The length of the text in the view, as the limit counts it.
    qsizetype textLength() const { return length; }
    // How many lines the reader took that are not shown yet.
    std::size_t linesWaiting();

private:
    void readLogLoop(std::stop_token stop);
    void showTaken();
    // Appends each line as appendLog does, the limit checked before each, and scrolls once.
    void appendLines(const std::vector<QString>& lines);

    std::unique_ptr<Ui::LogViewController> ui;
    qsizetype length = 0;

    std::mutex mutex;
    std::condition_variable_any shown;
    // Lines the reader took that the main thread has not shown yet.
    std::vector<QString> taken;
    std::jthread reader;
};

} // namespace Nolvane
