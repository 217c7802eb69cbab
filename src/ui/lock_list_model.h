#pragma once

#include <functional>

#include <QAbstractTableModel>

#include "discovery/lock_list.h"
#include "state_images.h"

namespace vardentil {

// Shows a LockList, which stays the one source of truth, as the rows of ListView1: column 0
// the state image, columns 1 to 3 the row's texts. Rows are shown in list order.
class LockListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { ColumnState = 0, ColumnFile, ColumnNetFilePath, ColumnModified, ColumnCount };

    explicit LockListModel(QObject* parent = nullptr);

    const LockList& list() const { return rows_; }
    // For changes that keep the row count and order (marks, selected flags); call
    // marksChanged() after changing marks.
    LockList& list() { return rows_; }

    // Replaces every row with one model reset.
    void setList(LockList rows);
    // Repaints the state images of every row.
    void marksChanged();
    // Sorts the list with `compare` (negative: a before b), keeping rows that compare equal in
    // their order, and moves persistent indexes (selection, current row) along with their rows.
    void sortRows(const std::function<int(const LockRow& a, const LockRow& b)>& compare);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    StateImages images_;  // ImageList1
    LockList rows_;
};

}  // namespace vardentil
