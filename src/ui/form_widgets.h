#pragma once

#include <QComboBox>
#include <QLabel>
#include <QStyledItemDelegate>

namespace vardentil {

// Column 0 holds nothing but the state image, centred in its narrow cell and drawn the
// same whether the row is selected or not.
class MarkImageDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The text columns shorten what does not fit as form_layout says: File at its start, so that
// the file's name and its folder stay in view, Net File Path in the middle, Status at its end
// (its start says what happened and to whom). The row's tooltip has every text whole.
class ElidingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// The closed drive box elides its entry in the middle, so the end of a long folder path
// (the part that tells folders apart) stays visible. The text last drawn is kept in the
// property "shownText".
class ElidingComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The status line: one line, shortened at its end where the window is too narrow for it
// (its tooltip has it whole). text() keeps the whole line.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

    // One line high whatever the text, also before it has one: a height that changed with the
    // first text would move the window after it was centred.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vardentil
