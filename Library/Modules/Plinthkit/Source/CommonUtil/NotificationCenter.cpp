/*
 * Keeps observers as shared entries in a vector guarded by one mutex. Add, remove and post hold
 * that mutex only to change or copy the vector, and call handlers or Qt outside it. post snapshots
 * the matching entries, then calls each handler inline or through a queued call on the application
 * object. An entry's alive flag, cleared by dropEntry, stops any delivery that runs after removal.
 */
#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <atomic>

namespace Plinthkit {

struct NotificationCenter::Entry {
    ObserverId id = 0;
    QString name;
    Delivery delivery = Delivery::postingThread;
    Handler handler;
    // Cleared on removal; queued deliveries look at it on the main thread before they run.
    std::atomic<bool> alive{true};
    QMetaObject::Connection contextConnection;
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: monitor threads may still post while the program exits.
    static auto* center = new NotificationCenter;
    return *center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const QString& name, Delivery delivery,
                                                               Handler handler, QObject* context) {
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->delivery = delivery;
    entry->handler = std::move(handler);
    {
        std::lock_guard guard(lock);
        // Ids start at 1 and are assigned under the lock, so two concurrent adds never share one.
        entry->id = ++lastId;
        entries.push_back(entry);
    }
    if (context != nullptr) {
        // Direct: the observer is gone by the time the object's destruction finishes, whatever thread
        // destroys it.
        std::weak_ptr<Entry> weak = entry;
        // The entry is captured weakly, so the connection itself never owns it.
        entry->contextConnection = QObject::connect(context, &QObject::destroyed, [this, weak] {
            if (auto strong = weak.lock()) {
                dropEntry(strong);
            }
        });
    }
    return entry->id;
}

void NotificationCenter::removeObserver(ObserverId id) {
    EntryPtr found;
    {
        std::lock_guard guard(lock);
        const auto it =
            std::find_if(entries.begin(), entries.end(), [id](const EntryPtr& e) { return e->id == id; });
        if (it == entries.end()) {
            return;
        }
        found = *it;
    }
    // Disconnecting first keeps a later destruction of the context from calling dropEntry again
    // for an entry already removed.
    QObject::disconnect(found->contextConnection);
    dropEntry(found);
}

void NotificationCenter::dropEntry(const EntryPtr& entry) {
    // The flag is cleared before the erase, so a snapshot already taken by post, or a queued call,
    // sees it and skips the handler.
    entry->alive.store(false);
    std::lock_guard guard(lock);
    std::erase(entries, entry);
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo) {
    std::vector<EntryPtr> targets;
    {
        std::lock_guard guard(lock);
        for (const auto& entry : entries) {
            if (entry->name.isEmpty() || entry->name == name) {
                targets.push_back(entry);
            }
        }
    }
    const Notification notification{name, userInfo};
    for (const auto& entry : targets) {
        // This is checked for each target because a handler called earlier in this loop may have
        // removed this observer.
        if (!entry->alive.load()) {
            continue;
        }
        auto* app = QCoreApplication::instance();
        if (entry->delivery == Delivery::postingThread || app == nullptr) {
            // Without an application object there is no main loop to queue to.
            entry->handler(notification);
            continue;
        }
        QMetaObject::invokeMethod(
            app,
            [entry, notification] {
                if (entry->alive.load()) {
                    entry->handler(notification);
                }
            },
            Qt::QueuedConnection);
    }
}

} // namespace Plinthkit
