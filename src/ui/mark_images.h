#pragma once

#include <array>

#include <QIcon>

#include "controller/session_texts.h"

namespace vardentil {

// The pictures at the start of the rows (the form's ImageList1) and the application icon, drawn
// as SVG in the program's resources so that they stay crisp at any scale.
class MarkImages {
public:
    MarkImages();

    // The one mapping from a row's picture (markPicture) to its image: found, removed, failed,
    // directory lock, not read, in use, use not checkable; a null icon for none.
    const QIcon& forPicture(MarkPicture picture) const;

    static QIcon applicationIcon();

private:
    std::array<QIcon, static_cast<std::size_t>(MarkPicture::Count)> images_;
    QIcon none_;
};

}  // namespace vardentil
