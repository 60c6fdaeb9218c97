#pragma once

// A future that has already ended: with a value, or, for QFuture<void>, with nothing.
//
//     QFuture<int> answer = Plinthkit::readyFuture(42);
//     QFuture<void> done = Plinthkit::readyFuture();
//
// Qt 6.6 put QtFuture::makeReadyValueFuture and makeReadyVoidFuture in place of makeReadyFuture, which it
// deprecates; Qt 6.4 has only the old one. Ready futures are made here, so that the choice is made once.

#include <QFuture>
#include <QtGlobal>
#include <type_traits>
#include <utility>

namespace Plinthkit {

template <typename T> QFuture<std::decay_t<T>> readyFuture(T&& value) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    return QtFuture::makeReadyValueFuture(std::forward<T>(value));
#else
    return QtFuture::makeReadyFuture(std::forward<T>(value));
#endif
}

inline QFuture<void> readyFuture() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    return QtFuture::makeReadyVoidFuture();
#else
    return QtFuture::makeReadyFuture();
#endif
}

} // namespace Plinthkit
