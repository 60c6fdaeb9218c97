#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class MainMenuTableCellView;
}

class QLabel;

namespace Nolvane {

class MenuItem;

// The title of a side menu entry: white on "#0078D7" while the entry is selected, black on clear otherwise.
class MainMenuTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit MainMenuTableCellView(QWidget* parent = nullptr);
    ~MainMenuTableCellView() override;

    void config(const MenuItem& menuItem);

    QLabel* titleLabel() const;

private:
    std::unique_ptr<Ui::MainMenuTableCellView> ui;
};

} // namespace Nolvane
