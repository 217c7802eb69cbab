#pragma once

#include <QWidget>

namespace vardentil {

// A panel with a raised outer and a lowered inner bevel, one pixel each, in the
// colours of the window's palette.
class BevelPanel : public QWidget {
    Q_OBJECT

public:
    explicit BevelPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vardentil
