#include "lock_list_model.h"

#include <algorithm>
#include <numeric>
#include <vector>


namespace vardentil {

namespace {

QString markDescription(int mark) {
    switch (mark) {
    case kMarkFound: return LockListModel::tr("Lock file found");
    case kMarkRemoved: return LockListModel::tr("Removed");
    case kMarkFailed: return LockListModel::tr("Removal failed");
    case kMarkDirLock: return LockListModel::tr("Directory lock, never removed");
    default: return {};
    }
}

}  // namespace

LockListModel::LockListModel(QObject* parent) : QAbstractTableModel(parent) {}

void LockListModel::setList(LockList rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void LockListModel::marksChanged() {
    if (rows_.empty()) return;
    emit dataChanged(index(0, ColumnState), index(rowCount() - 1, ColumnState),
                     {Qt::DecorationRole, Qt::ToolTipRole, Qt::AccessibleTextRole});
}

void LockListModel::sortRows(const std::function<int(const LockRow& a, const LockRow& b)>& compare) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);

    std::vector<std::size_t> order(rows_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return compare(rows_[a], rows_[b]) < 0; });

    std::vector<int> newRow(rows_.size());
    LockList sorted;
    sorted.reserve(rows_.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        newRow[order[i]] = static_cast<int>(i);
        sorted.push_back(std::move(rows_[order[i]]));
    }
    rows_.swap(sorted);

    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from) to.append(index(newRow[static_cast<std::size_t>(i.row())], i.column()));
    changePersistentIndexList(from, to);

    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int LockListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LockListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant LockListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const LockRow& row = rows_[static_cast<std::size_t>(index.row())];
    if (index.column() == ColumnState) {
        switch (role) {
        case Qt::DecorationRole: {
            const QIcon& icon = images_.forMark(row.mark);
            return icon.isNull() ? QVariant() : QVariant(icon);
        }
        case Qt::ToolTipRole:
        case Qt::AccessibleTextRole: {
            const QString text = markDescription(row.mark);
            return text.isEmpty() ? QVariant() : QVariant(text);
        }
        default: return {};
        }
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const std::string* text = row.text(static_cast<std::size_t>(index.column() - ColumnFile));
    if (text == nullptr) return {};
    return QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()));
}

QVariant LockListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case ColumnFile: return tr("File");
    case ColumnNetFilePath: return tr("Net File Path");
    case ColumnModified: return tr("Modified");
    default: return QString();
    }
}

Qt::ItemFlags LockListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace vardentil
