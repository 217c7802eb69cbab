/*
 * Fills a panel with the palette's window colour and paints two nested bevels over it, the second
 * inset by one pixel on each side.
 */
#include "bevel_panel.h"

#include <qdrawutil.h>
#include <QPainter>

namespace vardentil {

BevelPanel::BevelPanel(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}

void BevelPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect outer = rect();
    qDrawShadePanel(&painter, outer, palette(), false, 1);
    qDrawShadePanel(&painter, outer.adjusted(1, 1, -1, -1), palette(), true, 1);
}

}  // namespace vardentil
