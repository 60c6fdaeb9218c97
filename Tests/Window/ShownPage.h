#pragma once

#include <QMainWindow>
#include <QWidget>

namespace NolvaneTest {

// A shown main window with a view inside it, as a page sits in the program's window.
struct ShownPage {
    ShownPage() {
        window.setCentralWidget(view);
        window.show();
    }
    QMainWindow window;
    QWidget* view = new QWidget;
};

} // namespace NolvaneTest
