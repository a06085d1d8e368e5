#include "app/ui/scaling.h"

#include "app/ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLayout>
#include <QPixmap>
#include <QWidget>

#include <cmath>

namespace nt::ui {

namespace {
double g_factor = 1.0;

// The sizes at 100% travel with the widget as dynamic properties, so nothing
// has to be unregistered when a widget is destroyed.
constexpr const char *kFontPx = "nt_font_px";
constexpr const char *kFontBold = "nt_font_bold";
constexpr const char *kFixed = "nt_fixed";
constexpr const char *kMinimum = "nt_minimum";
constexpr const char *kMargins = "nt_margins";
constexpr const char *kIcon = "nt_icon";
constexpr const char *kPixmap = "nt_pixmap";
constexpr const char *kColor = "nt_color";
constexpr const char *kExtra = "nt_extra_style";

int scaled(int v)
{
    return v < 0 ? v : static_cast<int>(std::lround(v * g_factor));
}

// A widget's font and colour go into its own style sheet: under an application
// style sheet, a font given with setFont() does not survive polishing on every
// widget class.
void applyStyle(QWidget *w)
{
    const QVariant fontPx = w->property(kFontPx);
    const QVariant color = w->property(kColor);
    const QVariant extra = w->property(kExtra);
    if (!fontPx.isValid() && !color.isValid() && !extra.isValid())
        return;
    QString rule;
    if (fontPx.isValid()) {
        rule += QStringLiteral("font-size: %1px; font-weight: %2; ")
                    .arg(std::max(1, scaled(fontPx.toInt())))
                    .arg(w->property(kFontBold).toBool() ? QStringLiteral("bold")
                                                         : QStringLiteral("normal"));
    }
    if (color.isValid())
        rule += QStringLiteral("color: %1; ").arg(color.value<QColor>().name());
    QString css = QStringLiteral("%1 { %2}").arg(QLatin1String(w->metaObject()->className()), rule);
    if (extra.isValid())
        css += QLatin1Char(' ') + extra.toString();
    if (w->styleSheet() != css)
        w->setStyleSheet(css);
}

// Scales the picture itself to the size at the current factor (and the screen's
// pixel ratio), so that it grows as well as shrinks.
void applyImage(QAbstractButton *b, const QSize &at100)
{
    const QSize size(scaled(at100.width()), scaled(at100.height()));
    const QPixmap picture = b->property(kPixmap).value<QPixmap>();
    if (!picture.isNull()) {
        const qreal ratio = b->devicePixelRatioF();
        QPixmap drawn =
            picture.scaled(size * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        drawn.setDevicePixelRatio(ratio);
        b->setIcon(QIcon(drawn));
    }
    b->setIconSize(size);
}

void applyTo(QWidget *w)
{
    applyStyle(w);
    const QVariant fontPx = w->property(kFontPx);
    if (fontPx.isValid()) {
        QFont f = w->font();
        f.setPixelSize(std::max(1, scaled(fontPx.toInt())));
        f.setBold(w->property(kFontBold).toBool());
        w->setFont(f);
    }
    const QVariant fixed = w->property(kFixed);
    if (fixed.isValid()) {
        const QSize s = fixed.toSize();
        if (s.width() >= 0)
            w->setFixedWidth(scaled(s.width()));
        if (s.height() >= 0)
            w->setFixedHeight(scaled(s.height()));
    }
    const QVariant minimum = w->property(kMinimum);
    if (minimum.isValid()) {
        const QSize s = minimum.toSize();
        if (s.width() >= 0)
            w->setMinimumWidth(scaled(s.width()));
        if (s.height() >= 0)
            w->setMinimumHeight(scaled(s.height()));
    }
    const QVariant margins = w->property(kMargins);
    if (margins.isValid() && w->layout()) {
        const QRect m = margins.toRect(); // left, top, right, bottom
        w->layout()->setContentsMargins(scaled(m.x()), scaled(m.y()), scaled(m.width()),
                                        scaled(m.height()));
    }
    const QVariant icon = w->property(kIcon);
    if (icon.isValid()) {
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            applyImage(b, icon.toSize());
    }
}
} // namespace

double Scaling::factor()
{
    return g_factor;
}

void Scaling::setFactor(double factor)
{
    g_factor = factor;
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        app->setStyleSheet(styleSheet(factor));
    for (QWidget *w : QApplication::allWidgets())
        applyTo(w);
}

void Scaling::font(QWidget *w, int pixelSize, bool bold)
{
    w->setProperty(kFontPx, pixelSize);
    w->setProperty(kFontBold, bold);
    applyTo(w);
}

void Scaling::color(QWidget *w, const QColor &c)
{
    w->setProperty(kColor, c);
    applyTo(w);
}

void Scaling::extraStyle(QWidget *w, const QString &rules)
{
    w->setProperty(kExtra, rules);
    applyTo(w);
}

void Scaling::fixedSize(QWidget *w, int width, int height)
{
    w->setProperty(kFixed, QSize(width, height));
    applyTo(w);
}

void Scaling::minimumSize(QWidget *w, int width, int height)
{
    w->setProperty(kMinimum, QSize(width, height));
    applyTo(w);
}

void Scaling::cellMargins(QWidget *cell, const QMargins &m)
{
    cell->setProperty(kMargins, QRect(m.left(), m.top(), m.right(), m.bottom()));
    applyTo(cell);
}

void Scaling::image(QAbstractButton *button, const QPixmap &picture, const QSize &s)
{
    button->setProperty(kPixmap, picture);
    button->setProperty(kIcon, s);
    applyTo(button);
}

int Scaling::px(int value)
{
    return scaled(value);
}

} // namespace nt::ui
