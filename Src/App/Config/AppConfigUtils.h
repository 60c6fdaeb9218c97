#pragma once

// The shell's configuration file "configs.json", a resource of the program's own folder (AppBundle):
//
//   key                                  JSON type  use
//   "function_config" / "display"        boolean    picture functions of the customisation page
//   "function_config" / "customize"      boolean    the side menu's "Customize" entry (with the device's
//                                                   own capability) and the customisation page
//   "function_config" / "help"           boolean    false removes the main menu's "Help" at launch
//   "ui_style" / "welcome_page_id"       text       scene in "Content" of the menu's "Welcome Page"
//   "header_background_color"            text       hex colour of the header bar
//   "normal_background_color"            text       hex colour; optional until it is asked for
//
// Other keys are ignored. The file is read once, on the first use of the configuration, and every key
// above is checked then: a file that is missing, unreadable, no regular file (a FIFO would hold the start
// for ever, a device never end), larger than 1 MiB or not JSON, a top level that is not an
// object, or a key that is missing or of the wrong type is a fault of the installation, and the program
// stops in an orderly way with a message that names the file and the key. A missing switch never reads as
// false: the pages are not made at all with a faulty file.
//
// Main thread only, like every caller.

#include "App/Config/AppConfigName.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>

namespace Nolvane {

// What "configs.json" says, checked.
struct AppConfig {
    bool display = true;
    bool customize = true;
    bool help = true;
    QString welcomePageId;
    QColor headerBackground;
    // Absent when the file has none.
    std::optional<QColor> normalBackground;
};

class AppConfigUtils {
public:
    AppConfigUtils() = default;

    // The largest configuration file that is read.
    static constexpr std::uint64_t maxConfigBytes = 1024 * 1024;

    // Reads and checks the file: the configuration, or the message that says what is wrong with it.
    static std::variant<AppConfig, QString> loadConfig(const std::filesystem::path& file);
    // Checks the text of the file; `file` names it in the message.
    static std::variant<AppConfig, QString> parseConfig(const QByteArray& text, const QString& file);

    // Whether the configuration is usable. The first call reads "configs.json" from the program's folder;
    // when it is faulty, the program is stopped (once) and this stays false.
    static bool isValid();

    static bool isFunctionEnabled(AppFunctionConfigName name);
    static QString welcomePageId();
    // The colour of the key. "normal_background_color" missing from the file stops the program when it is
    // asked for (an invalid colour is returned).
    static QColor color(AppColorConfigName name);

    // For tests: takes `config` as what the file says from now on; none makes the next use read the file.
    static void overrideConfig(std::optional<AppConfig> config);
};

} // namespace Nolvane
