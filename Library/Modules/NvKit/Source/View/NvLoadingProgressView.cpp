#include "NvKit/Source/View/NvLoadingProgressView.h"

#include "NvKit/Source/View/NvLabel.h"
#include "Plinthkit/Source/CommonUtil/Window/ViewLayer.h"
#include "ui_NvLoadingProgressView.h"

#include <QEvent>
#include <QPainter>

namespace NvKit {

NvLoadingProgressView::NvLoadingProgressView(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::NvLoadingProgressView>()) {
    ui->setupUi(this);
    // Black at half strength under the veil, as the page is dimmed.
    Plinthkit::setBackgroundColor(this, QColor(0, 0, 0, 128));
    setFocusPolicy(Qt::StrongFocus);
    QWidget::hide();
}

NvLoadingProgressView::~NvLoadingProgressView() = default;

QProgressBar* NvLoadingProgressView::loadingProgressIndicator() const {
    return ui->loadingProgressIndicator;
}

NvLabel* NvLoadingProgressView::titleLabel() const {
    return ui->titleLabel;
}

QString NvLoadingProgressView::title() const {
    return ui->titleLabel->text();
}

void NvLoadingProgressView::setTitle(const QString& title) {
    ui->titleLabel->setText(title);
}

void NvLoadingProgressView::show(QWidget* newHost) {
    if (newHost == nullptr) {
        return;
    }
    if (host != newHost) {
        dismiss();
        setParent(newHost);
        host = newHost;
    }
    host->installEventFilter(this);
    setGeometry(host->rect());
    raise();
    if (isHidden()) {
        QWidget* focused = host->window()->focusWidget();
        focusBefore = focused != this && !isAncestorOf(focused) ? focused : nullptr;
    }
    QWidget::show();
    setFocus(Qt::OtherFocusReason);
}

void NvLoadingProgressView::dismiss() {
    if (host != nullptr) {
        host->removeEventFilter(this);
    }
    if (host != nullptr && !isHidden()) {
        // Handed over before the overlay goes: hiding the focus widget would move the focus on by itself.
        QWidget* focused = window()->focusWidget();
        if (focused == nullptr || focused == this || isAncestorOf(focused)) {
            if (QWidget* back = focusToReturn()) {
                back->setFocus(Qt::OtherFocusReason);
            }
        }
    }
    focusBefore = nullptr;
    QWidget::hide();
}

QWidget* NvLoadingProgressView::focusToReturn() const {
    const auto takesFocus = [this](const QWidget* widget) {
        return widget != nullptr && widget != this && !isAncestorOf(widget) && widget->isVisible() &&
               widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) != 0;
    };
    if (takesFocus(focusBefore)) {
        return focusBefore;
    }
    // The first that Tab reaches in the page.
    for (QWidget* next = host->nextInFocusChain(); next != host; next = next->nextInFocusChain()) {
        if (host->isAncestorOf(next) && takesFocus(next)) {
            return next;
        }
    }
    return nullptr;
}

void NvLoadingProgressView::paintEvent(QPaintEvent*) {
    // The veil over the dimmed page, under the indicator and its caption.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(246, 246, 246, 204));
}

bool NvLoadingProgressView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host && event->type() == QEvent::Resize) {
        setGeometry(host->rect());
    }
    return false;
}

bool NvLoadingProgressView::focusNextPrevChild(bool next) {
    // Tab must not walk on into the page under the overlay while it covers the page.
    return isVisible() || QWidget::focusNextPrevChild(next);
}

} // namespace NvKit
