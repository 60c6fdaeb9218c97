#pragma once

// The file-panel seam's test side: while it exists, every panel that showFilePanel would show is recorded
// instead and stays open until the test answers it with a path or a cancel.

#include "Plinthkit/Source/CommonUtil/Window/FilePanel.h"

#include <QPointer>
#include <cstddef>
#include <vector>

namespace NolvaneTest {

class FilePanelResponder : public Plinthkit::FilePanelPresenter {
public:
    struct Shown {
        QPointer<QWidget> window;
        Plinthkit::FilePanel panel;
        bool open = true;
    };

    // Installs itself in place of the current presenter; the destructor puts that one back.
    FilePanelResponder();
    ~FilePanelResponder() override;
    FilePanelResponder(const FilePanelResponder&) = delete;
    FilePanelResponder& operator=(const FilePanelResponder&) = delete;

    void present(QWidget* window, const Plinthkit::FilePanel& panel,
                 Plinthkit::FilePanelHandler handler) override;

    // Every panel shown so far, in order, the answered ones too.
    const std::vector<Shown>& panels() const { return shown; }
    std::size_t count() const { return shown.size(); }
    const Shown& last() const { return shown.back(); }

    // Closes the last panel that is still open, as confirmed with `path` (an empty path: confirmed without
    // a file), or as cancelled; its handler runs. Nothing when no panel is open.
    void answer(const QString& path);
    void cancel();

private:
    void close(const Plinthkit::FilePanelResult& result);

    Plinthkit::FilePanelPresenter* previous;
    std::vector<Shown> shown;
    std::vector<Plinthkit::FilePanelHandler> handlers;
};

} // namespace NolvaneTest
