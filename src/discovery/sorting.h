#pragma once

#include "discovery/lock_list.h"

namespace vardentil {

// The column sort state, kept for the whole run; a new listing does not reset it.
struct SortState {
    int column = 0;  // 0 state image, 1 File, 2 Net File Path, 3 Modified
    bool ascending = false;

    // A header click: the same column flips the direction, another column sorts ascending.
    void columnClick(int clicked);
};

// -1, 0 or 1: marks compared as signed integers for column 0, texts byte by byte (unsigned,
// shorter prefix first) for columns 1 to 3; a missing text compares as an empty one. The
// sign follows the direction.
int compareRows(const SortState& state, const LockRow& a, const LockRow& b);

// Sorts the rows with compareRows; rows that compare equal keep their relative order.
void sortRows(const SortState& state, LockList& list);

}  // namespace vardentil
