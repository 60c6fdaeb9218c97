#pragma once

// One way for a page to end a run of device work however its chain fails.
//
// Device operations fail with an NvError, but a chain can end in anything: another exception (memory
// running out, a failure inside Qt or the standard library, a step of the page's own), something that is
// no exception at all, or a cancel (a worker stopped before it came to the work). A page that handles only
// the NvError leaves its window-modal sheet up, with no alert, on anything else. onAnyFailure runs the
// page's step on every one of them, once, on the main thread and only while the page lives (through its
// PageGuard), with the failure told as domain, code and detail:
//
//     const QFuture<void> done = guard.then(device->writeParas(record), [this] { finish(); });
//     onAnyFailure(guard, done, [this](const PageFailure& failure) {
//         debugLine("Write to device failed: " + failure.text());
//         closeSheet();
//         showAlert(this, "Warning", "Sorry, Write failed!");
//     });
//
// Whatever text the user sees, the page writes failure.text() as its debug line: the cause stays findable.

#include "NvKit/Source/Controller/PageGuard.h"
#include "NvKit/Source/Model/NvError.h"

#include <QFuture>
#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace NvKit {

class PageFailure {
public:
    // What `exception` holds; null stands for a chain canceled without an error.
    static PageFailure of(const std::exception_ptr& exception);
    // How `ended`, a finished future, failed; no value when it did not.
    static std::optional<PageFailure> ofEnded(const QFuture<void>& ended);

    // An NvError's domain ("NvKit.StHidDownloadError"); the type of any other exception
    // ("std::bad_alloc"); "unknown" for what is no std::exception, "canceled" for a cancel.
    const QString& domain() const { return domainText; }
    // An NvError's code; none for the others.
    std::optional<int> code() const { return nvError ? std::optional<int>(nvError->code()) : std::nullopt; }
    // An NvError's detail, another exception's what(); may be empty.
    const QString& detail() const { return detailText; }
    // The NvError, when it was one.
    const std::optional<NvError>& error() const { return nvError; }

    // "<domain> error <code>: <detail>", as an NvError tells itself; parts that are not there are left out.
    QString text() const;

private:
    QString domainText;
    QString detailText;
    std::optional<NvError> nvError;
};

// Runs `failed` (callable with a const PageFailure&) when `chain` ends in any failure or is canceled, on the
// main thread while the page of `guard` lives; never when it succeeds.
template <typename T, typename Failed>
void onAnyFailure(const PageGuard& guard, QFuture<T> chain, Failed failed) {
    auto step = std::make_shared<Failed>(std::move(failed));
    // A continuation that takes the future itself runs however the chain ended, but for a cancel without an
    // error: that cancels the continuation, whose own cancel is then taken.
    QFuture<void> ended = guard.then(chain, [step](QFuture<T> finished) {
        if (const auto failure = PageFailure::ofEnded(QFuture<void>(finished))) {
            (*step)(*failure);
        }
    });
    ended.onCanceled(guard.context(), guard.guarded([step] { (*step)(PageFailure::of(nullptr)); }));
}

} // namespace NvKit
