#pragma once

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "discovery/lock_list.h"
#include "testing/memory_platform.h"

namespace vardentil {

// How GoogleTest prints a mark and a column in a failure.
inline void PrintTo(Mark mark, std::ostream* os) { *os << "Mark " << markNumber(mark); }
inline void PrintTo(Column column, std::ostream* os) { *os << "Column " << columnIndex(column); }

namespace test {

// A row's Net File Path in the windows' words: the recorded path, "DIRLOCK", "N/A", or empty;
// nullopt for a user-lock file that was never opened.
inline std::optional<std::string> netFilePathWord(const LockRow& row) {
    switch (row.kind) {
    case LockKind::NotRead: return std::nullopt;
    case LockKind::Plain: return "N/A";
    case LockKind::DirLock: return "DIRLOCK";
    case LockKind::UserLockWithPath: return row.netPath.value_or("");
    case LockKind::UserLockWithoutPath:
    case LockKind::Unread: break;
    }
    return "";
}

// A row's texts in column order: its file, its Net File Path where it has one (netFilePathWord),
// and its Modified time as the memory platform's default format writes it (empty without one);
// for comparing rows with a table of expected texts.
inline std::vector<std::string> rowTexts(const LockRow& row) {
    static MemoryPlatform words;
    std::vector<std::string> texts{row.file};
    if (std::optional<std::string> net = netFilePathWord(row)) texts.push_back(std::move(*net));
    texts.push_back(row.modified ? words.dateTimeText(row.modified) : std::string());
    return texts;
}

// A row with these texts (file, Net File Path, Modified: as many as given), read back into
// facts: "N/A", "DIRLOCK", a path or empty (unread for an unread mark) for the Net File Path,
// and "dd/mm/yyyy hh:mm:ss" (the memory platform's default format) for a time; another
// Modified text gives no time.
inline LockRow rowWithTexts(Mark mark, const std::vector<std::string>& texts) {
    LockRow row;
    row.mark = mark;
    auto text = texts.begin();
    if (text != texts.end()) row.file = *text++;
    if (text != texts.end()) {
        const std::string& net = *text++;
        if (net == "N/A") {
            row.kind = LockKind::Plain;
        } else if (net.empty() && mark == Mark::Unread) {
            row.setUnread();
        } else {
            row.setUserLockContent(net == "DIRLOCK", net == "DIRLOCK" ? std::string() : net);
        }
    }
    unsigned day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    char end = 0;
    if (text != texts.end() && std::sscanf(text->c_str(), "%2u/%2u/%4u %2u:%2u:%2u%c", &day, &month, &year, &hour,
                                           &minute, &second, &end) == 6) {
        row.modified = DosDateTime{((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) |
                                   (second / 2)};
    }
    return row;
}

}  // namespace test
}  // namespace vardentil
