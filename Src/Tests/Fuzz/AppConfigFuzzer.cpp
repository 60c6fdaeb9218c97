// The configuration file's checks over any text: a configuration or a message, never a crash.
#include "App/Config/AppConfigUtils.h"

#include <cstddef>
#include <cstdint>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto result = Nolvane::AppConfigUtils::parseConfig(text, QStringLiteral("configs.json"));
    // Every refusal says why.
    if (const auto* message = std::get_if<QString>(&result); message != nullptr && message->isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
