#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "discovery/lock_list.h"

namespace vardentil {

// How GoogleTest prints a mark and a column in a failure.
inline void PrintTo(Mark mark, std::ostream* os) { *os << "Mark " << markNumber(mark); }
inline void PrintTo(Column column, std::ostream* os) { *os << "Column " << columnIndex(column); }

namespace test {

// A row's texts in column order, as far as it has them: its file, then its Net File Path and
// its Modified text where it has them; for comparing rows with a table of expected texts.
inline std::vector<std::string> rowTexts(const LockRow& row) {
    std::vector<std::string> texts{row.file};
    for (const Column column : {Column::NetFilePath, Column::Modified}) {
        if (const std::string* text = row.text(column)) texts.push_back(*text);
    }
    return texts;
}

// A row with these texts (file, Net File Path, Modified: as many as given).
inline LockRow rowWithTexts(Mark mark, const std::vector<std::string>& texts) {
    LockRow row;
    row.mark = mark;
    auto text = texts.begin();
    if (text != texts.end()) row.file = *text++;
    if (text != texts.end()) row.netFilePath = *text++;
    if (text != texts.end()) row.modifiedText = *text;
    return row;
}

}  // namespace test
}  // namespace vardentil
