#include "App/Common/Model/DownloadGate.h"

#include <QCoreApplication>
#include <QPointer>
#include <mutex>
#include <utility>
#include <vector>

namespace Nolvane {

namespace {

struct Waiting {
    QPointer<QObject> context; // made and read on the main thread only
    std::function<void()> work;
};

struct Gate {
    std::mutex mutex;
    int running = 0;
    std::vector<Waiting> waiting;
};

// Never destroyed: a Download may end while the program's statics are going.
Gate& gate() {
    static Gate* const shared = new Gate;
    return *shared;
}

// On the main thread, once the last download has ended: every waiting ask once, in the order asked.
void runWaiting() {
    Gate& g = gate();
    std::vector<Waiting> due;
    {
        std::lock_guard lock(g.mutex);
        if (g.running > 0) {
            return; // another download began before this turn of the loop: they wait for it
        }
        due.swap(g.waiting);
    }
    for (std::size_t i = 0; i < due.size(); ++i) {
        {
            std::lock_guard lock(g.mutex);
            if (g.running > 0) {
                // An ask that ran started a download: the rest wait for that one.
                g.waiting.insert(g.waiting.begin(),
                                 std::make_move_iterator(due.begin() + static_cast<long>(i)),
                                 std::make_move_iterator(due.end()));
                return;
            }
        }
        if (due[i].context) {
            due[i].work();
        }
    }
}

} // namespace

DownloadGate::Download::~Download() {
    end();
}

DownloadGate::Download::Download(Download&& other) noexcept
    : held(std::exchange(other.held, false)) {}

DownloadGate::Download& DownloadGate::Download::operator=(Download&& other) noexcept {
    if (this != &other) {
        end();
        held = std::exchange(other.held, false);
    }
    return *this;
}

void DownloadGate::Download::end() {
    if (!held) {
        return;
    }
    held = false;
    Gate& g = gate();
    bool opened = false;
    {
        std::lock_guard lock(g.mutex);
        opened = --g.running == 0 && !g.waiting.empty();
    }
    // Queued even on the main thread: the step that ends a download finishes first.
    if (opened && QCoreApplication::instance() != nullptr) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { runWaiting(); }, Qt::QueuedConnection);
    }
}

DownloadGate::Download DownloadGate::begin() {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    ++g.running;
    return Download(true);
}

bool DownloadGate::isDownloading() {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    return g.running > 0;
}

void DownloadGate::whenIdle(QObject* context, std::function<void()> work) {
    Gate& g = gate();
    {
        std::lock_guard lock(g.mutex);
        if (g.running > 0) {
            for (Waiting& waiting : g.waiting) {
                if (waiting.context == context) {
                    waiting.work = std::move(work);
                    return;
                }
            }
            g.waiting.push_back({context, std::move(work)});
            return;
        }
    }
    work();
}

} // namespace Nolvane
