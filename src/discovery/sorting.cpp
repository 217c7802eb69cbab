/*
 * Orders lock rows: a header click changes the SortState, and sortRows then ranks each pair of
 * rows through compareRows under that state.
 */
#include "discovery/sorting.h"

#include <algorithm>
#include <cstring>

namespace vardentil {

void SortState::columnClick(int clicked) {
    // Tested before column is overwritten: from column 1 ascending, a click on 1 gives descending,
    // a click on 2 gives column 2 ascending.
    ascending = clicked == column ? !ascending : true;
    column = clicked;
}

namespace {

int compareBytes(const std::string* a, const std::string* b) {
    static const std::string empty;
    const std::string& x = a != nullptr ? *a : empty;
    const std::string& y = b != nullptr ? *b : empty;
    const std::size_t n = std::min(x.size(), y.size());
    // memcmp compares as unsigned char, so bytes above 0x7F sort after ASCII.
    const int c = n == 0 ? 0 : std::memcmp(x.data(), y.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
    if (x.size() == y.size()) return 0;
    // The shared prefix is equal here, so "ab" sorts before "abc".
    return x.size() < y.size() ? -1 : 1;
}

}  // namespace

int compareRows(const SortState& state, const LockRow& a, const LockRow& b) {
    int c = 0;
    if (state.column <= 0) {
        c = a.mark < b.mark ? -1 : (a.mark > b.mark ? 1 : 0);
    } else {
        // Text indexes start at 0, so column 1 reads text(0).
        const auto column = static_cast<std::size_t>(state.column - 1);
        c = compareBytes(a.text(column), b.text(column));
    }
    // Negation leaves 0 as 0, so tied rows keep their order in both directions and descending is
    // not an exact reversal of ascending.
    return state.ascending ? c : -c;
}

void sortRows(const SortState& state, LockList& list) {
    std::stable_sort(list.begin(), list.end(),
                     [&](const LockRow& a, const LockRow& b) { return compareRows(state, a, b) < 0; });
}

}  // namespace vardentil
