/*
 * Loads one icon per row picture from the program's resources and hands them out by the picture's
 * number. The icons are built once with the object, and forPicture() returns references into it,
 * so they are valid only as long as it lives.
 */
#include "mark_images.h"

#include <QString>

namespace vardentil {

MarkImages::MarkImages()
    : images_{QIcon(QStringLiteral(":/vardentil/found.svg")),    QIcon(QStringLiteral(":/vardentil/removed.svg")),
              QIcon(QStringLiteral(":/vardentil/failed.svg")),   QIcon(QStringLiteral(":/vardentil/dirlock.svg")),
              QIcon(QStringLiteral(":/vardentil/unread.svg")),   QIcon(QStringLiteral(":/vardentil/inuse.svg")),
              QIcon(QStringLiteral(":/vardentil/unchecked.svg"))} {
    // Pins both ends only; the icons between must be listed in the enum's order.
    static_assert(static_cast<int>(MarkPicture::Found) == 0 && static_cast<int>(MarkPicture::Unchecked) == 6,
                  "state images are indexed by picture");
}

const QIcon& MarkImages::forPicture(MarkPicture picture) const {
    const int number = static_cast<int>(picture);
    // Numbers outside the array get the null icon.
    if (number < 0 || static_cast<std::size_t>(number) >= images_.size()) return none_;
    return images_[static_cast<std::size_t>(number)];
}

QIcon MarkImages::applicationIcon() { return QIcon(QStringLiteral(":/vardentil/vardentil.svg")); }

}  // namespace vardentil
