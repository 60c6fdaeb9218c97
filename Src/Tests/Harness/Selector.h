#pragma once

// Which widget of the program a command means, as the driver matches it (Driver/WidgetQuery.h):
//
//     Sel::name("valueLabel").in(Sel::name("DeviceInformationViewController")).at(1)
//     Sel::text("Ok").in(Sel::cls("QMessageBox"))

#include <QJsonObject>
#include <QString>

namespace Harness {

struct Sel {
    QJsonObject json;

    static Sel name(const QString& objectName) { return with("name", objectName); }
    static Sel cls(const QString& className) { return with("class", className); }
    static Sel text(const QString& text) { return with("text", text); }
    static Sel contains(const QString& part) { return with("contains", part); }

    Sel in(const Sel& ancestor) const { return plus("in", ancestor.json); }
    Sel withText(const QString& text) const { return plus("text", text); }
    Sel ofClass(const QString& className) const { return plus("class", className); }
    // The n-th of the matches (0 first).
    Sel at(int index) const { return plus("index", index); }

private:
    static Sel with(const char* key, const QString& value) { return Sel{QJsonObject{{key, value}}}; }
    Sel plus(const char* key, const QJsonValue& value) const {
        Sel more = *this;
        more.json.insert(key, value);
        return more;
    }
};

} // namespace Harness
