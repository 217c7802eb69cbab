/*
 * Loads one icon per state mark from the resources and finds it by the mark's number, so the order
 * of the list in the constructor is the mapping. References returned by forMark() stay valid as
 * long as the object does.
 */
#include "state_images.h"

#include <QString>

#include "discovery/lock_list.h"

namespace vardentil {

StateImages::StateImages()
    : images_{QIcon(QStringLiteral(":/vardentil/found.svg")),  QIcon(QStringLiteral(":/vardentil/removed.svg")),
              QIcon(QStringLiteral(":/vardentil/failed.svg")), QIcon(QStringLiteral(":/vardentil/dirlock.svg")),
              QIcon(QStringLiteral(":/vardentil/unread.svg")), QIcon(QStringLiteral(":/vardentil/inuse.svg"))} {
    static_assert(markNumber(Mark::Found) == 0 && markNumber(Mark::InUse) == 5, "state images are indexed by mark");
}

const QIcon& StateImages::forMark(Mark mark) const {
    const int number = markNumber(mark);
    // Found is number 0, so negative numbers and those from 6 up end here with the null icon.
    if (number < markNumber(Mark::Found) || static_cast<std::size_t>(number) >= images_.size()) return none_;
    return images_[static_cast<std::size_t>(number)];
}

QIcon StateImages::applicationIcon() { return QIcon(QStringLiteral(":/vardentil/vardentil.svg")); }

}  // namespace vardentil
