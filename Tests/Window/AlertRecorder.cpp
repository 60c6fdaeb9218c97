/*
 * Records alerts instead of showing them. present appends each alert's details and keeps its
 * handler at the same index of a parallel list; answer closes one entry and runs that handler. For
 * its lifetime the recorder is the current presenter, and it restores the previous one.
 */
#include "Window/AlertRecorder.h"

namespace NolvaneTest {

AlertRecorder::AlertRecorder()
    : previous(&Plinthkit::AlertPresenter::current()) {
    Plinthkit::AlertPresenter::setCurrent(this);
}

AlertRecorder::~AlertRecorder() {
    Plinthkit::AlertPresenter::setCurrent(previous);
}

void AlertRecorder::present(QWidget* window, Plinthkit::Alert alert) {
    shown.push_back({window, window != nullptr, alert.title, alert.message, alert.style, true});
    handlers.push_back(std::move(alert.handler));
}

void AlertRecorder::answer(Plinthkit::AlertResponse response) {
    if (!shown.empty()) {
        answer(shown.size() - 1, response);
    }
}

void AlertRecorder::answer(std::size_t index, Plinthkit::AlertResponse response) {
    if (index >= shown.size() || !shown[index].open) {
        return;
    }
    shown[index].open = false;
    // Taken out first: a handler may show the next alert, which grows the lists.
    auto handler = std::move(handlers[index]);
    if (handler) {
        handler(response);
    }
}

} // namespace NolvaneTest
