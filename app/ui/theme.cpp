#include "app/ui/theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

#include <cmath>

// The UI resources live in a static library; they must be registered by hand.
static void initUiResources()
{
    Q_INIT_RESOURCE(ui);
}

namespace nt::ui {

namespace {
QString hex(const QColor &c)
{
    return c.name(QColor::HexRgb);
}
} // namespace

QString styleSheet(double factor)
{
    const auto px = [factor](int v) { return QString::number(std::lround(v * factor)); };
    using namespace theme;
    // Rules are scoped by class so that a container's background does not cascade
    // into the buttons and boxes inside it.
    return QStringLiteral(R"(
QMainWindow, QWidget#central { background: %1; }
QFrame#sidebar_frame { background: %2; border-radius: %3px; }
QLabel { color: %4; background: transparent; }
QLineEdit {
  background: %5; color: %4; border: %6px solid %7; border-radius: %8px;
  padding: 0 %24px; selection-background-color: %10;
}
QPushButton {
  background: %10; color: %4; border: none; border-radius: %8px; padding: 0 %9px;
}
QPushButton:hover { background: %11; }
QPushButton:disabled { background: %11; color: %12; }
QPushButton#image_button { background: transparent; }
QPushButton#image_button:hover { background: %13; }
QPushButton#button_zavriet { background: red; border: none; border-radius: %8px; }
QPushButton#button_zavriet:hover { background: #b00000; }
QComboBox {
  background: %10; color: %4; border: none; border-radius: %8px; padding: 0 %9px;
}
QComboBox:hover { background: %11; }
QComboBox::drop-down { border: none; width: %14px; background: %11;
  border-top-right-radius: %8px; border-bottom-right-radius: %8px; }
QComboBox::down-arrow { image: url(:/nt/arrow-down.png); width: %21px; height: %22px; }
QComboBox QAbstractItemView { background: %2; color: %4; selection-background-color: %11;
  border: 1px solid %7; outline: 0; }
QPlainTextEdit, QTextEdit {
  background: %15; border: none; border-radius: %3px; padding: %9px;
  selection-background-color: %11;
}
QPlainTextEdit#stav { border-radius: %23px; }
QScrollBar:vertical { background: transparent; width: %16px; margin: %9px 2px; }
QScrollBar::handle:vertical { background: %7; border-radius: %17px; min-height: 20px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QProgressBar { border: none; background: %18; border-radius: %17px; }
QProgressBar::chunk { border-radius: %17px; }
QCheckBox { color: %4; spacing: %9px; background: transparent; }
QCheckBox::indicator { width: %19px; height: %19px; border: %20px solid %10;
  border-radius: %8px; background: transparent; }
QCheckBox::indicator:checked { background: %10; image: url(:/nt/check.png); }
QCheckBox:focus, QPushButton:focus { outline: none; }
QCheckBox::indicator:hover { border-color: %11; }
QFrame#slider_progressbar_frame, QFrame#slider_progressbar { background: transparent; }
)")
        .arg(hex(window), hex(frame), px(10), hex(text), hex(entry), px(2), hex(border), px(6),
             px(8))
        .arg(hex(accent), hex(accentHover), hex(disabledText), hex(logoHover), px(24), hex(textbox),
             px(12), px(4), hex(track), px(22))
        .arg(px(3), px(10), px(6), px(25), px(6));
}

void applyTheme(QApplication &app)
{
    initUiResources();
    // Fusion draws every control from the palette and the style sheet the same way on
    // every platform; the native styles would ignore parts of the dark theme.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    p.setColor(QPalette::Window, theme::window);
    p.setColor(QPalette::WindowText, theme::text);
    p.setColor(QPalette::Base, theme::textbox);
    p.setColor(QPalette::AlternateBase, theme::frame);
    p.setColor(QPalette::Text, theme::text);
    p.setColor(QPalette::Button, theme::accent);
    p.setColor(QPalette::ButtonText, theme::text);
    p.setColor(QPalette::Highlight, theme::accentHover);
    p.setColor(QPalette::HighlightedText, theme::white);
    p.setColor(QPalette::PlaceholderText, theme::placeholder);
    p.setColor(QPalette::ToolTipBase, theme::frame);
    p.setColor(QPalette::ToolTipText, theme::text);
    app.setPalette(p);
    app.setStyleSheet(styleSheet(1.0));
}

} // namespace nt::ui
