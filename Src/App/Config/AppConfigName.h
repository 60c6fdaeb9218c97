#pragma once

namespace Nolvane {

// The feature switches under "function_config" of "configs.json".
enum class AppFunctionConfigName { display, customize, help };

// The style values under "ui_style".
enum class AppUiStyleConfigName { welcome };

// The colours at the top level.
enum class AppColorConfigName { headerBackground, normalBackground };

} // namespace Nolvane
