#pragma once

// The program's private modules: plug-ins of its own that hold the heavy libraries the first window does
// not need (the help page's web engine, the curve editors' charts, OpenCV's picture-file codecs), so that
// neither NvKit nor the program links them and starting the program loads none of them.
//
// A module is a CMake MODULE library made with nolvane_add_private_module (cmake/NolvaneTargets.cmake): the
// file lib<name>.so in the folder "nolvane" beside libNvKit.so, in the build tree as in the install tree
// (<libdir>/nolvane). Its root object (Q_PLUGIN_METADATA) implements one interface, declared in a small
// NvKit header with Q_DECLARE_INTERFACE, through which NvKit uses it:
//
//     auto* charts = PrivateModules::instance<CurveChartModule>(QStringLiteral("NvKitCurveCharts"));
//     if (charts == nullptr) { return; } // the program is stopping: the module is missing or wrong
//
// A module is loaded on first use and stays loaded for the life of the process; its root object lives on
// the main thread. Any thread may ask for a module; a fault found on another thread stops the program from
// the main thread, and the caller meanwhile gets null like any other.

#include <QObject>
#include <QString>
#include <filesystem>

namespace NvKit {

class PrivateModules {
public:
    PrivateModules() = delete;

    // The folder the modules lie in: "nolvane" beside libNvKit.so.
    static std::filesystem::path folder();

    // The root object of the module `name`, loaded on first use. A module that is missing, cannot be
    // loaded, or has no root object is a fault of the installation: the program stops in an orderly way
    // with a message that names the module, and null is returned.
    static QObject* load(const QString& name);

    // The module's root object as `Interface`; a module that does not implement it is a fault of the
    // installation like a missing one.
    template <typename Interface> static Interface* instance(const QString& name) {
        QObject* root = load(name);
        if (root == nullptr) {
            return nullptr;
        }
        if (auto* module = qobject_cast<Interface*>(root)) {
            return module;
        }
        wrongInterface(name, qobject_interface_iid<Interface*>());
        return nullptr;
    }

private:
    static void wrongInterface(const QString& name, const char* interfaceId);
};

} // namespace NvKit
