#include "NvKit/Source/Model/LogItem.h"

#include <QLocale>

namespace NvKit {

QString LogItem::displayString() const {
    // A fresh QLocale() is the application's default locale (the user's, unless the program set another),
    // and it is cheap to make; sharing one across threads would need a lock for no gain.
    const QLocale locale;
    const QDateTime local = time.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), QLocale::ShortFormat) + QStringLiteral(": ") + message;
}

} // namespace NvKit
