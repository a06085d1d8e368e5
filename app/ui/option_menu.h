#pragma once

#include <QComboBox>

namespace nt::ui {

// A menu whose value changes only when an entry is chosen from its open list.
// A plain QComboBox also steps through its entries, and reports each step as
// activated, on a turn of the mouse wheel over it and on arrow, page, home, end
// and typed keys while it is closed; a menu that rescales the whole window must
// not react to a wheel turned in passing. Keys that open the list still do.
class OptionMenu : public QComboBox {
public:
    explicit OptionMenu(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace nt::ui
