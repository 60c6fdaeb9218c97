#pragma once

// A scroll area that asks for the room to show its content whole (its preferred size, when one is given)
// and scrolls the content when it gets less, as on a small screen. Qt's own scroll area asks for no more
// than a few hundred pixels, whatever it holds.

#include <QScrollArea>

namespace NvKit {

class NvScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit NvScrollView(QWidget* parent = nullptr);

    // The size asked for; invalid (the default): the scroll area's own.
    QSize preferredSize() const { return preferred; }
    void setPreferredSize(QSize size);

    QSize sizeHint() const override;

private:
    QSize preferred;
};

} // namespace NvKit
