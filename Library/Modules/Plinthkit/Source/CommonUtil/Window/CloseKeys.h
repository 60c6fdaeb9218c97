#pragma once

// Keys that close a window wherever its focus is, also in a widget that would take them for itself (a web
// view keeps Escape for its page, so a shortcut of the window never hears it). They end with the window.
//
//     Plinthkit::closeOnKeys(help, QKeySequence::keyBindings(QKeySequence::Close) << Qt::Key_Escape);

#include <QKeySequence>
#include <QList>

class QWidget;

namespace Plinthkit {

void closeOnKeys(QWidget* window, const QList<QKeySequence>& keys);

} // namespace Plinthkit
