#pragma once

#include <QColor>
#include <QString>

class QApplication;

namespace nt::ui {

// The dark appearance with the green colour theme. All colours and shapes of the
// program live here.
namespace theme {
// Named colours as the toolkit's colour names give them.
inline const QColor red{0xff, 0x00, 0x00};
inline const QColor green{0x00, 0xff, 0x00};
inline const QColor gray{0xbe, 0xbe, 0xbe};
inline const QColor white{0xff, 0xff, 0xff};
inline const QColor orange{0xde, 0x75, 0x2a}; // "#DE752A"
inline const QColor logoHover{0x2b, 0x2b, 0x2b};

// Surfaces and the green accent of the theme.
inline const QColor window{0x24, 0x24, 0x24};
inline const QColor frame{0x2b, 0x2b, 0x2b};
inline const QColor textbox{0x1d, 0x1e, 0x1e};
inline const QColor entry{0x34, 0x36, 0x38};
inline const QColor border{0x56, 0x5b, 0x5e};
inline const QColor text{0xdc, 0xe4, 0xee};
inline const QColor placeholder{0x9e, 0x9e, 0x9e};
inline const QColor accent{0x2f, 0xa5, 0x72};
inline const QColor accentHover{0x10, 0x6a, 0x43};
inline const QColor disabledText{0xad, 0xad, 0xad};
inline const QColor track{0x4a, 0x4d, 0x50};
} // namespace theme

// The application style sheet at a widget scaling factor (radii and paddings scale).
QString styleSheet(double factor);

// Applies the look once, before the window is built.
void applyTheme(QApplication &app);

} // namespace nt::ui
