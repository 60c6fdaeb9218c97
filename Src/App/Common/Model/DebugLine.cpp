/*
 * Writes the text as UTF-8 plus a newline to standard output, flushed immediately.
 */
#include "App/Common/Model/DebugLine.h"

#include <cstdio>

namespace Nolvane {

void debugLine(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace Nolvane
