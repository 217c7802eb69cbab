#pragma once

#include <cstddef>
#include <vector>

#include "discovery/lock_list.h"

namespace vardentil {

// The column sort state, kept for the whole run; a new listing does not reset it.
struct SortState {
    Column column = Column::Mark;
    bool ascending = false;

    // A header click: the same column flips the direction, another column sorts ascending.
    void columnClick(Column clicked);
};

// -1, 0 or 1: marks compared by their numbers for the mark column; File, Net File Path and the
// reason (reasonColumnText) byte by byte (unsigned, shorter prefix first), a missing text comparing as
// an empty one; Modified by
// the time itself (LockRow::modified), a row without a time before every row with one, since
// the text follows the locale (a two-digit year in the C locale puts 1981 after 2004). The
// sign follows the direction.
int compareRows(const SortState& state, const LockRow& a, const LockRow& b);

// The stable order of `list` under compareRows: element i is the position, before sorting, of
// the row shown at position i. Rows that compare equal keep their relative order.
std::vector<std::size_t> sortPermutation(const SortState& state, const LockList& list);

// Reorders `list` by `order` (a permutation as sortPermutation gives it).
void applyPermutation(const std::vector<std::size_t>& order, LockList& list);

// Sorts the rows with compareRows, stably.
void sortRows(const SortState& state, LockList& list);

}  // namespace vardentil
