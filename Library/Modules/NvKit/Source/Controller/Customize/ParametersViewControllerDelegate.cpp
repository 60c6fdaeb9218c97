#include "NvKit/Source/Controller/Customize/ParametersViewControllerDelegate.h"

namespace NvKit {

// Out of line, so that the interface's type information is NvKit's alone and a dynamic_cast finds it on
// the editors of a private module too.
ParametersViewControllerDelegate::~ParametersViewControllerDelegate() = default;

} // namespace NvKit
