/*
 * Records file panels instead of showing them, each panel's handler kept at the same index of a
 * parallel list. answer and cancel both go through close, with a confirmed or a cancelled result.
 * For its lifetime the responder is the current presenter.
 */
#include "Window/FilePanelResponder.h"

namespace NolvaneTest {

FilePanelResponder::FilePanelResponder()
    : previous(&Plinthkit::FilePanelPresenter::current()) {
    Plinthkit::FilePanelPresenter::setCurrent(this);
}

FilePanelResponder::~FilePanelResponder() {
    Plinthkit::FilePanelPresenter::setCurrent(previous);
}

void FilePanelResponder::present(QWidget* window, const Plinthkit::FilePanel& panel,
                                 Plinthkit::FilePanelHandler handler) {
    shown.push_back({window, panel, true});
    handlers.push_back(std::move(handler));
}

void FilePanelResponder::answer(const QString& path) {
    close({true, path});
}

void FilePanelResponder::cancel() {
    close({false, QString()});
}

void FilePanelResponder::close(const Plinthkit::FilePanelResult& result) {
    // Searched from the end, so the newest open panel closes first and earlier open ones wait for
    // later calls.
    for (std::size_t i = shown.size(); i-- > 0;) {
        if (shown[i].open) {
            shown[i].open = false;
            // Taken out first: a handler may open the next panel, which grows the lists.
            auto handler = std::move(handlers[i]);
            if (handler) {
                handler(result);
            }
            return;
        }
    }
}

} // namespace NolvaneTest
