/*
 * Answers the list view's questions straight from the session, keeping no copy of the rows. Since
 * the view learns of changes only through the model's signals, whoever changes the session's rows
 * has to do it inside reset() or reorder(), or call marksChanged() afterwards when the rows stay
 * in place. The number of rows comes from the session's shown rows, and data() turns each cell
 * into a picture, a text or a tooltip.
 */
#include "lock_list_model.h"

#include "application.h"
#include "controller/form_layout.h"

namespace vardentil {

LockListModel::LockListModel(const LockSession& session, QObject* parent)
    : QAbstractTableModel(parent), session_(session) {}

void LockListModel::reset(const std::function<void()>& change) {
    beginResetModel();
    change();
    endResetModel();
}

void LockListModel::marksChanged() {
    // With no rows the last index would be row -1, which is invalid, so nothing is emitted.
    if (rowCount() == 0) return;
    emit dataChanged(index(0, columnIndex(Column::Mark)), index(rowCount() - 1, kColumnCount - 1),
                     {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole, Qt::AccessibleTextRole});
}

void LockListModel::reorder(const std::function<std::vector<std::size_t>()>& sort) {
    // This has to go out before sort() runs: views answer it by storing their selection and
    // current row as persistent indexes, which must still mean the old order.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<std::size_t> order = sort();
    if (!order.empty()) {
        std::vector<int> newRow(order.size());
        // Turns the permutation round, from old position to new. For order {2, 0, 1}, newRow
        // becomes {1, 2, 0}: a selected row 0 is found again at row 1. The lookup below is
        // unchecked, so an order that is not empty must cover every row a persistent index can
        // name.
        for (std::size_t i = 0; i < order.size(); ++i) newRow[order[i]] = static_cast<int>(i);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& i : from) to.append(index(newRow[static_cast<std::size_t>(i.row())], i.column()));
        changePersistentIndexList(from, to);
    }
    // Sent for an empty order too, because each layoutAboutToBeChanged needs its closing signal.
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int LockListModel::rowCount(const QModelIndex& parent) const {
    // May exceed rows().size(), which is why data() tests the row against both. A valid parent has
    // no children, as the table is flat.
    return parent.isValid() ? 0 : static_cast<int>(session_.shownRowCount());
}

int LockListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant LockListModel::data(const QModelIndex& index, int role) const {
    const std::optional<Column> column = columnAt(index.column());
    if (!index.isValid() || index.row() >= rowCount() || !column) return {};
    const auto r = static_cast<std::size_t>(index.row());
    const LockList& rows = session_.rows();
    if (r >= rows.size()) {
        // The row that says the listing found nothing: its text, as cell and tip.
        const bool says = role == Qt::ToolTipRole || (role == Qt::DisplayRole && column == Column::File);
        return says ? QVariant(QString::fromUtf8(kNoLockFilesFound)) : QVariant();
    }
    if (role == Qt::ToolTipRole) {
        // Every cell: the whole path (File shows the part below the listed folder, shortened),
        // what the picture means and why.
        const QString tip = fromUtf8(rowToolTip(rows, r));
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    // The mark column gives a picture and its wording for screen readers but no display text, so
    // its cells show no words.
    if (column == Column::Mark) {
        const MarkPicture picture = markPicture(rows[r]);
        switch (role) {
        case Qt::DecorationRole: {
            const QIcon& icon = images_.forPicture(picture);
            return icon.isNull() ? QVariant() : QVariant(icon);
        }
        case Qt::AccessibleTextRole: {
            const QString text = fromUtf8(pictureText(picture));
            return text.isEmpty() ? QVariant() : QVariant(text);
        }
        default: return {};
        }
    }
    if (role != Qt::DisplayRole) return {};
    const std::string text = session_.cellText(r, *column);
    // An empty text becomes an invalid QVariant, which the view treats as no data.
    return text.empty() ? QVariant() : QVariant(fromUtf8(text));
}

QVariant LockListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::ToolTipRole) {
        const std::optional<Column> column = columnAt(section);
        const QString tip = column ? fromUtf8(columnHeaderToolTip(*column)) : QString();
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    if (role != Qt::DisplayRole) return {};
    const std::optional<Column> column = columnAt(section);
    return column ? QString::fromUtf8(form::columnCaption(*column)) : QString();
}

Qt::ItemFlags LockListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace vardentil
