#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include <QAbstractTableModel>

#include "controller/lock_session.h"
#include "mark_images.h"

namespace vardentil {

// Shows the session's rows, which stay the one source of truth, as the rows of ListView1: one
// view column per Column, the mark's picture first, then the texts as session_texts words them
// (File as the path below the listed folder); every cell's tooltip is the row's (rowToolTip).
class LockListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit LockListModel(const LockSession& session, QObject* parent = nullptr);

    // Runs `change`, which replaces or empties the session's rows, inside one model reset.
    void reset(const std::function<void()>& change);
    // Repaints the state images, tooltips and texts of every row (a removal may give a row
    // its name back).
    void marksChanged();
    // Runs `sort`, which reorders the session's rows and returns the permutation (element i:
    // the old position of the row now at i), and moves persistent indexes (selection, current
    // row) along with their rows. An empty permutation changes nothing.
    void reorder(const std::function<std::vector<std::size_t>()>& sort);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const LockSession& session_;
    MarkImages images_;  // ImageList1
};

}  // namespace vardentil
