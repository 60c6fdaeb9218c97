#include "NvKit/Source/AppDelegate/BaseAppDelegate.h"
#include "NvKit/Source/Controller/HomeMainWindowController.h"

#include <memory>

int main(int argc, char** argv) {
    return NvKit::BaseAppDelegate::applicationMain(
        argc, argv,
        {QStringLiteral("Nolvane"), QStringLiteral(NOLVANE_VERSION), QStringLiteral(NOLVANE_APPLICATION_ID)},
        [] { return std::make_unique<NvKit::BaseAppDelegate>(); },
        [] {
            auto window = std::make_unique<NvKit::HomeMainWindowController>();
            window->resize(960, 640);
            return window;
        });
}
