/*
 * Computes where the main window's controls, the list's columns and the windows themselves go,
 * without touching a window. Lengths from the header are at 96 dpi and pass through `scaled`
 * before they meet sizes already in window pixels. columnWidths shares out the list's width, and
 * fileDividerMoved turns a dragged divider into a width meant for ColumnRoom::userWidths, which
 * columnWidths then takes as it stands. The two window placers work on pixels alone.
 */
#include "controller/form_layout.h"

#include <algorithm>

namespace vardentil::form {

namespace {

Place scaledPlace(const Place& at, const Scale& scaled) {
    return Place{scaled(at.x), scaled(at.y), scaled(at.width), scaled(at.height)};
}

// Moves a place right and down.
Place moved(Place at, int right, int down) {
    at.x += right;
    at.y += down;
    return at;
}

}  // namespace

FormPlaces placeControls(int width, int height, int driveListNeeds, const Scale& scaled) {
    const int wider = std::max(0, width - scaled(kWidth));
    const int taller = std::max(0, height - scaled(kHeight));
    FormPlaces p;
    p.driveBar = scaledPlace(kDriveBar, scaled);
    p.driveBar.width += wider;
    p.driveList = scaledPlace(kDriveList, scaled);
    // The lower limit of `wider`, 0, also keeps this clamp's range valid. At scale 1, with a width
    // of 700 and a widest entry of 180, `wider` is 68 and the list takes 44 of it: it becomes 180
    // wide and the check box moves from 154 to 198.
    const int driveListWider = std::clamp(driveListNeeds - p.driveList.width, 0, wider);
    p.driveList.width += driveListWider;
    p.listAutomatically = moved(scaledPlace(kListAutomatically, scaled), driveListWider, 0);
    p.lockList = scaledPlace(kLockList, scaled);
    p.lockList.width += wider;
    p.lockList.height += taller;
    p.buttonBar = moved(scaledPlace(kButtonBar, scaled), 0, taller);
    p.buttonBar.width += wider;
    p.listButton = scaledPlace(kListButton, scaled);
    p.removeButton = moved(scaledPlace(kRemoveButton, scaled), wider, 0);
    p.removeAllButton = moved(scaledPlace(kRemoveAllButton, scaled), wider, 0);
    p.exitButton = moved(scaledPlace(kExitButton, scaled), wider, 0);
    return p;
}

int fileColumnWidth(int viewport, int others, int minimum) { return std::max(minimum, viewport - others); }

namespace {

std::size_t at(Column column) { return static_cast<std::size_t>(columnIndex(column)); }

// The bounds of a column fitted to its texts: Net File Path and Status.
struct Bounds {
    Column column;
    int minimum;
    int maximum;
};
// Lengths at 96 dpi. The order counts: the pixel that rounding leaves in columnWidths comes from
// the first entry that can spare it.
constexpr Bounds kFitted[] = {
    {Column::NetFilePath, kMinNetFilePathWidth, kMaxNetFilePathWidth},
    {Column::Reason, kMinReasonColumnWidth, kMaxReasonColumnWidth},
};

}  // namespace

// At scale 1, with a viewport of 632, all columns shown, no user widths and needs of 250, 120 and
// 300 for Net File Path, Modified and Status, the others take 690 and slack is 170 + 200 = 370.
// File lacks 200 - (632 - 690) = 258, so Net File Path gives 118 and Status 139, the last pixel
// comes from Net File Path, and the widths end as 20, 200, 131, 120 and 161.
std::array<int, kColumnCount> columnWidths(const ColumnRoom& room, const Scale& scaled) {
    std::array<int, kColumnCount> widths{};
    for (int c = 0; c < kColumnCount; ++c) {
        const auto i = static_cast<std::size_t>(c);
        if (!room.shown[i] || c == columnIndex(Column::File)) continue;
        if (room.userWidths[i]) {
            widths[i] = *room.userWidths[i];
        } else if (c == columnIndex(Column::Modified)) {
            widths[i] = std::max(scaled(kMinModifiedWidth), room.needs[i]);
        } else {
            widths[i] = scaled(kColumnWidths[i]);
        }
    }
    // What the fitted columns have beyond their minimum, which they give File where it needs it.
    int slack = 0;
    for (const Bounds& b : kFitted) {
        const std::size_t i = at(b.column);
        // A width the user set adds nothing to slack, so it does not give way to File.
        if (!room.shown[i] || room.userWidths[i]) continue;
        widths[i] = std::clamp(room.needs[i], scaled(b.minimum), scaled(b.maximum));
        slack += widths[i] - scaled(b.minimum);
    }
    const std::size_t file = at(Column::File);
    if (!room.shown[file]) return widths;
    int others = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) others += i == file ? 0 : widths[i];
    const int minimum = scaled(kMinFileColumnWidth);
    // Capped at slack, so that neither column is pushed below its minimum. A positive value also
    // means that slack, the divisor below, is not 0.
    const int missing = std::min(slack, minimum - (room.viewport - others));
    if (missing > 0) {
        int given = 0;
        for (const Bounds& b : kFitted) {
            const std::size_t i = at(b.column);
            if (!room.shown[i] || room.userWidths[i]) continue;
            const int share = (widths[i] - scaled(b.minimum)) * missing / slack;
            widths[i] -= share;
            given += share;
        }
        // What rounding left: from the first that has room for it.
        for (const Bounds& b : kFitted) {
            const std::size_t i = at(b.column);
            if (given >= missing || !room.shown[i] || room.userWidths[i]) continue;
            const int more = std::min(missing - given, widths[i] - scaled(b.minimum));
            widths[i] -= more;
            given += more;
        }
        others -= given;
    }
    widths[file] = fileColumnWidth(room.viewport, others, minimum);
    return widths;
}

std::optional<DividerMove> fileDividerMoved(const std::array<int, kColumnCount>& widths,
                                            const std::array<bool, kColumnCount>& shown, int delta,
                                            const Scale& scaled) {
    for (int c = columnIndex(Column::File) + 1; c < kColumnCount; ++c) {
        const auto i = static_cast<std::size_t>(c);
        if (!shown[i]) continue;
        const Column column = static_cast<Column>(c);
        // For a column without bounds of its own, half its width on the form: 80 for Modified at
        // scale 1.
        int minimum = scaled(kColumnWidths[i]) / 2;
        for (const Bounds& b : kFitted) {
            if (b.column == column) minimum = scaled(b.minimum);
        }
        // A positive delta widens File and narrows this column: for Net File Path at 150, a delta
        // of 30 gives 120 and one of 100 stops at 80. A negative delta has no upper limit here.
        return DividerMove{column, std::max(minimum, widths[i] - delta)};
    }
    return std::nullopt;
}

Place placeOver(Place size, Place target, Place owner) {
    Place at{target.x + (target.width - size.width) / 2, target.y + (target.height - size.height) / 2, size.width,
             size.height};
    // Into the owner: its right and bottom edges first, so that one larger than the owner keeps
    // its title bar inside.
    at.x = std::max(std::min(at.x, owner.x + owner.width - at.width), owner.x);
    at.y = std::max(std::min(at.y, owner.y + owner.height - at.height), owner.y);
    return at;
}

Place placeWindow(const std::optional<Place>& remembered, Place size, Place workArea, Place minimum) {
    Place at = remembered ? *remembered : size;
    // Not std::clamp, whose limits must be in order: `minimum` may exceed the work area, and then
    // it wins. The size is settled first because centring and the edge checks below use it.
    at.width = std::max(std::min(at.width, workArea.width), minimum.width);
    at.height = std::max(std::min(at.height, workArea.height), minimum.height);
    if (!remembered) {
        at.x = workArea.x + (workArea.width - at.width) / 2;
        at.y = workArea.y + (workArea.height - at.height) / 2;
    }
    // Into the work area: its right and bottom edges first, so that a window larger than the
    // work area keeps its title bar on the screen.
    at.x = std::max(std::min(at.x, workArea.x + workArea.width - at.width), workArea.x);
    at.y = std::max(std::min(at.y, workArea.y + workArea.height - at.height), workArea.y);
    return at;
}

}  // namespace vardentil::form
