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

int statusColumnWidth(int room, int fileNeeds, int statusNeeds, int minimum, int maximum) {
    const int wanted = std::min(statusNeeds, maximum);
    return std::min(wanted, std::max(minimum, room - fileNeeds));
}

Place placeWindow(const std::optional<Place>& remembered, Place size, Place workArea, Place minimum) {
    Place at = remembered ? *remembered : size;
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
