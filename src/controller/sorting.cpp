/*
 * Orders the lock list by one column. A header click updates the SortState, sortPermutation sorts
 * row positions through compareRows, and applyPermutation moves the rows to match. The rows stay
 * in place while they are compared, so the positions remain valid until the permutation is
 * applied.
 */
#include "controller/sorting.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "controller/session_texts.h"

namespace vardentil {

void SortState::columnClick(Column clicked) {
    // Tests the old column, so it must run before the next line; from the default state, a click
    // on Mark gives ascending.
    ascending = clicked == column ? !ascending : true;
    column = clicked;
}

namespace {

int compareBytes(const std::string* a, const std::string* b) {
    static const std::string empty;
    const std::string& x = a != nullptr ? *a : empty;
    const std::string& y = b != nullptr ? *b : empty;
    // With "ab" and "abc" the two common bytes tie, and the lengths below then give -1.
    const std::size_t n = std::min(x.size(), y.size());
    // memcmp compares as unsigned char, so bytes above 0x7F sort after ASCII.
    const int c = n == 0 ? 0 : std::memcmp(x.data(), y.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
    if (x.size() == y.size()) return 0;
    return x.size() < y.size() ? -1 : 1;
}

template <typename T>
int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

int compareRows(const SortState& state, const LockRow& a, const LockRow& b) {
    int c = 0;
    switch (state.column) {
    case Column::Mark: c = threeWay(markNumber(a.mark), markNumber(b.mark)); break;
    case Column::Modified: c = threeWay(a.modified, b.modified); break;  // nullopt orders before every time
    case Column::Reason: {
        const std::string x = reasonColumnText(a);
        const std::string y = reasonColumnText(b);
        c = compareBytes(&x, &y);
        break;
    }
    case Column::NetFilePath: {
        const std::string x = netFilePathText(a);
        const std::string y = netFilePathText(b);
        c = compareBytes(&x, &y);
        break;
    }
    default: c = compareBytes(&a.file, &b.file); break;
    }
    // Negating leaves 0 as 0, so equal rows keep their relative order when descending too.
    return state.ascending ? c : -c;
}

std::vector<std::size_t> sortPermutation(const SortState& state, const LockList& list) {
    std::vector<std::size_t> order(list.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return compareRows(state, list[a], list[b]) < 0; });
    return order;
}

void applyPermutation(const std::vector<std::size_t>& order, LockList& list) {
    LockList sorted;
    sorted.reserve(list.size());
    // Each position must occur exactly once: a repeated one would read a moved-from row, a missing
    // one would lose its row at the swap.
    for (const std::size_t from : order) sorted.push_back(std::move(list[from]));
    list.swap(sorted);
}

void sortRows(const SortState& state, LockList& list) { applyPermutation(sortPermutation(state, list), list); }

}  // namespace vardentil
