#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>

namespace Ui {
class KeyValueInfoCellView;
}

class QLabel;

namespace Nolvane {

class TableView;

// A title and its value, side by side: the rows of the device information and firmware pages.
class KeyValueInfoCellView : public QWidget {
    Q_OBJECT
public:
    explicit KeyValueInfoCellView(QWidget* parent = nullptr);
    ~KeyValueInfoCellView() override;

    void config(const QString& title, const QString& value);

    // The cell for a row of title and value, made from what `table` registered under `identifier`; null
    // (and nothing left over) when that is no KeyValueInfoCellView.
    static KeyValueInfoCellView* make(const TableView* table, const QString& identifier,
                                      const QStringList& row);

    QLabel* titleLabel() const;
    QLabel* valueLabel() const;

private:
    std::unique_ptr<Ui::KeyValueInfoCellView> ui;
};

} // namespace Nolvane
