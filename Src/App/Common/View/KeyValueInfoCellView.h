#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class KeyValueInfoCellView;
}

class QLabel;

namespace Nolvane {

// A title and its value, side by side: the rows of the device information and firmware pages.
class KeyValueInfoCellView : public QWidget {
    Q_OBJECT
public:
    explicit KeyValueInfoCellView(QWidget* parent = nullptr);
    ~KeyValueInfoCellView() override;

    void config(const QString& title, const QString& value);

    QLabel* titleLabel() const;
    QLabel* valueLabel() const;

private:
    std::unique_ptr<Ui::KeyValueInfoCellView> ui;
};

} // namespace Nolvane
