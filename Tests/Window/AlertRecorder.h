#pragma once

// The alert seam's test side: while it exists, every alert that showAlert (or a stop of the program)
// would show is recorded instead, with the window it belongs to, and stays open until the test answers it.

#include "Plinthkit/Source/CommonUtil/Window/Alert.h"

#include <QPointer>
#include <cstddef>
#include <vector>

namespace NolvaneTest {

class AlertRecorder : public Plinthkit::AlertPresenter {
public:
    struct Shown {
        QPointer<QWidget> window;
        bool hadWindow = false;
        QString title;
        QString message;
        Plinthkit::AlertStyle style = Plinthkit::AlertStyle::warning;
        bool open = true;
    };

    // Installs itself in place of the current presenter; the destructor puts that one back.
    AlertRecorder();
    ~AlertRecorder() override;
    AlertRecorder(const AlertRecorder&) = delete;
    AlertRecorder& operator=(const AlertRecorder&) = delete;

    void present(QWidget* window, Plinthkit::Alert alert) override;

    // Every alert shown so far, in order, the answered ones too.
    const std::vector<Shown>& alerts() const { return shown; }
    std::size_t count() const { return shown.size(); }
    const Shown& last() const { return shown.back(); }

    // Closes the alert `index` (by default the last one) with `response` and runs its handler. An alert
    // closes once: answering it again does nothing.
    void answer(Plinthkit::AlertResponse response = Plinthkit::AlertResponse::ok);
    void answer(std::size_t index, Plinthkit::AlertResponse response);

private:
    Plinthkit::AlertPresenter* previous;
    std::vector<Shown> shown;
    std::vector<Plinthkit::AlertHandler> handlers;
};

} // namespace NolvaneTest
