/*
 * Points NvKit's help page at the program's own bundle path, which helpBundle returns in place of
 * the base's.
 */
#include "App/Help/Controller/HelpViewController.h"

#include "App/Config/AppBundle.h"

namespace Nolvane {

HelpViewController::HelpViewController(QWidget* parent)
    : NvKit::HelpViewController(parent) {}

std::filesystem::path HelpViewController::helpBundle() const {
    return AppBundle::path();
}

} // namespace Nolvane
