#pragma once

#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace Plinthkit {

// One posted notification: its name and the facts that come with it. There is no sender object; whatever
// an observer needs to know travels in `userInfo`.
struct Notification {
    QString name;
    QVariantMap userInfo;
};

// The process-wide notification centre. Any thread may post; each observer says where it runs:
// - `Delivery::postingThread`: called by `post` itself, on the posting thread, before `post` returns;
// - `Delivery::mainThread`: queued to the Qt main thread's event loop and run there later, never inside
//   `post` (not even when posting on the main thread), so a poster that holds a lock cannot deadlock with
//   a main-thread observer that wants the same lock.
// No observer is ever called while the centre's own lock is held, so observers may post, add and remove
// observers.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    using ObserverId = std::uint64_t;

    enum class Delivery { postingThread, mainThread };

    static NotificationCenter& defaultCenter();

    // Observes the notifications called `name` (an empty name observes every notification). With a
    // `context`, the observer ends when that object is destroyed; deliveries still queued then are dropped.
    // Returns the id with which the observer can be removed.
    ObserverId addObserver(const QString& name, Delivery delivery, Handler handler,
                           QObject* context = nullptr);

    // Ends an observer. Deliveries of it that are still queued for the main thread are dropped; a call that
    // is running on another thread at this moment finishes.
    void removeObserver(ObserverId id);

    // Posts a notification to every observer of its name that exists when `post` is called.
    void post(const QString& name, const QVariantMap& userInfo = {});

private:
    struct Entry;
    using EntryPtr = std::shared_ptr<Entry>;

    void dropEntry(const EntryPtr& entry);

    std::mutex lock;
    std::vector<EntryPtr> entries;
    ObserverId lastId = 0;
};

} // namespace Plinthkit
