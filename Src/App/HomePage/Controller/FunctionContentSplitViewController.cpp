/*
 * Only passes the parent on to QSplitter; it adds no behaviour.
 */
#include "App/HomePage/Controller/FunctionContentSplitViewController.h"

namespace Nolvane {

FunctionContentSplitViewController::FunctionContentSplitViewController(QWidget* parent)
    : QSplitter(parent) {}

} // namespace Nolvane
