/*
 * Constructs the splitter under its parent and adds nothing else.
 */
#include "App/HomePage/Controller/MainContentSplitViewController.h"

namespace Nolvane {

MainContentSplitViewController::MainContentSplitViewController(QWidget* parent)
    : QSplitter(parent) {}

} // namespace Nolvane
