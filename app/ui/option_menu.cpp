#include "app/ui/option_menu.h"

#include <QKeyEvent>
#include <QWheelEvent>

namespace nt::ui {

OptionMenu::OptionMenu(QWidget *parent) : QComboBox(parent)
{
    // A wheel turn passing over the menu neither changes it nor gives it focus.
    setFocusPolicy(Qt::StrongFocus);
}

void OptionMenu::wheelEvent(QWheelEvent *event)
{
    event->ignore(); // left to whatever stands behind the menu
}

void OptionMenu::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F4:
    case Qt::Key_Space:
    case Qt::Key_Select:
        QComboBox::keyPressEvent(event); // these open the list
        return;
    case Qt::Key_Down:
        if (event->modifiers() & Qt::AltModifier) {
            QComboBox::keyPressEvent(event); // so does Alt+Down
            return;
        }
        break;
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        QComboBox::keyPressEvent(event);
        return;
    default:
        break;
    }
    // Every other key would step to another entry on the closed menu.
    event->ignore();
}

} // namespace nt::ui
