#pragma once

#include <array>

#include <QIcon>

#include "discovery/lock_list.h"

namespace vardentil {

// The pictures of the state marks (the form's ImageList1) and the application icon, drawn
// as SVG in the program's resources so that they stay crisp at any scale.
class StateImages {
public:
    StateImages();

    // The one mapping from a state mark to its picture: found, removed, failed, directory
    // lock, not read; a null icon for the placeholder row and unknown marks.
    const QIcon& forMark(Mark mark) const;

    static QIcon applicationIcon();

private:
    std::array<QIcon, 6> images_;
    QIcon none_;
};

}  // namespace vardentil
