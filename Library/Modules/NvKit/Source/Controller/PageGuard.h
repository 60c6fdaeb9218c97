#pragma once

// Brings the results of device work back to a page, and nothing to a page that is gone.
//
// A page runs device operations off the main thread (their QFutures) and takes their results on the main
// thread with QFuture::then(context, ...). Qt hands each step to its context object when the step before
// it ends; a context that dies first fails an assertion (Qt 6.4, in a debug build) and drops the rest of
// the chain, and a context that lives on would run steps that reach into a destroyed page. A PageGuard,
// a member of the page, gives both right: its context object lives until the page is gone and every step
// that was handed to it has run or been dropped, and its steps run only while the page lives.
//
//     auto read = guard.then(device->readParameter(), [this](std::shared_ptr<Parameter> p) { show(p); });
//     guard.onFailed(read, [this](const NvError& error) { showError(error); });
//     device->download(rom, guard.onMainThread<double>([this](double percent) { sheet->setProgress(percent);
//     }));
//
// A page ends its chains through onAnyFailure (PageFailure.h), which takes every failure, not an NvError
// alone. A step that gives a value and finds its page gone throws PageGone, so the steps after it are
// skipped as after any failure (and an unguarded handler at the end sees PageGone). Main thread only, but
// for the callbacks of onMainThread, which any thread may call.

#include <QException>
#include <QFuture>
#include <QObject>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace NvKit {

class PageGone : public QException {
public:
    const char* what() const noexcept override { return "the page that asked for this result is gone"; }
    void raise() const override { throw *this; }
    PageGone* clone() const override { return new PageGone(*this); }
};

class PageGuard {
    // Shared by the guard and every step it made; the last one to let go deletes the context object
    // (later, on the main thread, from whichever thread let go).
    struct State {
        State();
        ~State();
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        QObject* context;
        bool pageAlive = true; // read and written on the main thread only
    };

    template <typename Callable> struct Signature : Signature<decltype(&Callable::operator())> {};
    template <typename Class, typename R, typename... Args> struct Signature<R (Class::*)(Args...)> {
        using Type = R(Args...);
    };
    template <typename Class, typename R, typename... Args> struct Signature<R (Class::*)(Args...) const> {
        using Type = R(Args...);
    };

    // Keeps the step's own signature: Qt tells what a continuation takes (and which exception a failure
    // handler catches) from it.
    template <typename Step, typename Call> struct Guarded;
    template <typename Step, typename R, typename... Args> struct Guarded<Step, R(Args...)> {
        std::shared_ptr<State> state;
        Step step;

        R operator()(Args... args) {
            if (!state->pageAlive) {
                if constexpr (std::is_void_v<R>) {
                    return;
                } else {
                    throw PageGone();
                }
            }
            return step(std::forward<Args>(args)...);
        }
    };

public:
    PageGuard();
    // The page is going: no step of its chains runs from now on.
    ~PageGuard();
    PageGuard(const PageGuard&) = delete;
    PageGuard& operator=(const PageGuard&) = delete;

    // The context object to hand to QFuture::then and onFailed together with a guarded step.
    QObject* context() const { return state->context; }

    // `step` (a lambda or other callable with one call signature) made to run only while the page lives.
    template <typename Step> auto guarded(Step step) const {
        return Guarded<Step, typename Signature<Step>::Type>{state, std::move(step)};
    }

    // future.then(context(), guarded(step)): `step` runs on the main thread with the result.
    template <typename T, typename Step> auto then(QFuture<T> future, Step step) const {
        return future.then(context(), guarded(std::move(step)));
    }

    // future.onFailed(context(), guarded(step)): `step` runs on the main thread with the failure.
    template <typename T, typename Step> auto onFailed(QFuture<T> future, Step step) const {
        return future.onFailed(context(), guarded(std::move(step)));
    }

    // A callback for any thread (a device operation's progress): each call is queued to the main thread,
    // never waiting there, and runs `step` while the page lives.
    template <typename... Args, typename Step> std::function<void(Args...)> onMainThread(Step step) const {
        return [state = state, step = std::move(step)](Args... args) {
            QMetaObject::invokeMethod(
                state->context,
                [state, step, args...]() mutable {
                    if (state->pageAlive) {
                        step(args...);
                    }
                },
                Qt::QueuedConnection);
        };
    }

private:
    std::shared_ptr<State> state;
};

} // namespace NvKit
