#pragma once

#include <vector>

#include "discovery/lock_list.h"
#include "support/row_texts.h"  // how a failure prints a mark

namespace vardentil::testing {

inline Mark markOf(const LockRow& row) { return row.mark; }

// A row of a listing's JSON (nlohmann::json): its "mark" number. A template so that tests
// without the JSON library may include this header.
template <typename JsonRow>
Mark markOf(const JsonRow& row) {
    return static_cast<Mark>(row.at("mark").template get<int>());
}

// The marks of rows in order, rows in memory or those of a listing's JSON, to compare with
// the Mark names.
template <typename Rows>
std::vector<Mark> marks(const Rows& rows) {
    std::vector<Mark> result;
    for (const auto& row : rows) result.push_back(markOf(row));
    return result;
}

}  // namespace vardentil::testing
