#pragma once

// A tiny private module for the loader's tests, and the interface through which they use it.

#include <QObject>
#include <QString>
#include <QtPlugin>

namespace NvKitTest {

class EchoInterface {
public:
    virtual ~EchoInterface() = default;
    virtual QString echo(const QString& text) const = 0;
};

// An interface no module provides.
class SilentInterface {
public:
    virtual ~SilentInterface() = default;
};

} // namespace NvKitTest

Q_DECLARE_INTERFACE(NvKitTest::EchoInterface, "org.nolvane.NvKitTest.EchoInterface/1")
Q_DECLARE_INTERFACE(NvKitTest::SilentInterface, "org.nolvane.NvKitTest.SilentInterface/1")

namespace NvKitTest {

class EchoModule : public QObject, public EchoInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.nolvane.NvKitTest.EchoInterface/1")
    Q_INTERFACES(NvKitTest::EchoInterface)
public:
    QString echo(const QString& text) const override { return QStringLiteral("echo: ") + text; }
};

} // namespace NvKitTest
