/*
 * Paints list cells, the closed drive box and the status line so that what does not fit is
 * shortened, not cut off. The two delegates work through the cell's style option: one takes the
 * icon out and paints it itself, the other only picks the end at which the base class shortens the
 * text. The combo box and the label shorten their text anew in each paint, so a resize needs no
 * further step and the stored text stays whole.
 */
#include "form_widgets.h"

#include <QApplication>
#include <QPainter>
#include <QStylePainter>

#include "controller/form_layout.h"

namespace vardentil {

void MarkImageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QIcon icon = opt.icon;
    // With icon and text gone from the option, the style draws only the cell's background and
    // selection; the icon painted afterwards gets no selection tint.
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    opt.text.clear();
    const QStyle* style = opt.widget != nullptr ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    if (!icon.isNull()) {
        const QRect target = QStyle::alignedRect(opt.direction, Qt::AlignCenter, opt.decorationSize, opt.rect);
        icon.paint(painter, target);
    }
}

void ElidingDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const std::optional<Column> column = columnAt(index.column());
    // An index outside the known columns is shortened at its end.
    switch (column ? form::columnElision(*column) : form::Elide::End) {
    case form::Elide::Start: option->textElideMode = Qt::ElideLeft; break;
    case form::Elide::Middle: option->textElideMode = Qt::ElideMiddle; break;
    case form::Elide::End: option->textElideMode = Qt::ElideRight; break;
    }
}

void ElidingComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    // The icon and a gap of 4 pixels come off the text's room: a 200 pixel field with a 16 pixel
    // icon leaves 180.
    const int iconWidth = opt.currentIcon.isNull() ? 0 : opt.iconSize.width() + 4;
    opt.currentText = fontMetrics().elidedText(opt.currentText, Qt::ElideMiddle, field.width() - iconWidth);
    setProperty("shownText", opt.currentText);
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

QSize ElidingLabel::minimumSizeHint() const { return sizeHint(); }

QSize ElidingLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    // Width 0 asks for no room, so a long text cannot widen the layout.
    return QSize(0, fontMetrics().height() + m.top() + m.bottom() + 2 * margin());
}

void ElidingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                          shown, foregroundRole());
}

}  // namespace vardentil
