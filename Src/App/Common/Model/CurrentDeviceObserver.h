#pragma once

#include <functional>

class QObject;

namespace Nolvane {

// Calls `changed` on the main thread for as long as `context` lives: with the "state" of every change of the
// current device that carries a boolean one (other posts of that name are ignored), and with whether a
// current device exists after each finished firmware download. The registry posts on the hot-plug thread.
void observeCurrentDevice(QObject* context, std::function<void(bool connected)> changed);

} // namespace Nolvane
