#include "state_images.h"

#include <QString>

#include "discovery/lock_list.h"

namespace vardentil {

StateImages::StateImages()
    : images_{QIcon(QStringLiteral(":/vardentil/found.svg")), QIcon(QStringLiteral(":/vardentil/removed.svg")),
              QIcon(QStringLiteral(":/vardentil/failed.svg")), QIcon(QStringLiteral(":/vardentil/dirlock.svg")),
              QIcon(QStringLiteral(":/vardentil/unread.svg"))} {
    static_assert(kMarkFound == 0 && kMarkDirLock == 3 && kMarkUnread == 4, "state images are indexed by mark");
}

const QIcon& StateImages::forMark(int mark) const {
    if (mark < kMarkFound || mark > kMarkUnread) return none_;
    return images_[static_cast<std::size_t>(mark)];
}

QIcon StateImages::applicationIcon() { return QIcon(QStringLiteral(":/vardentil/vardentil.svg")); }

}  // namespace vardentil
