#pragma once

#include "app/settings.h"
#include "app/ui/app_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QHash>
#include <QSize>
#include <QString>
#include <QWidget>
#include <QtTest>

namespace nt::test {

// Settings for a window whose working folder is `working`; the carried files come
// from the build tree's assets folder.
inline Settings windowSettings(const QString &working)
{
    return Settings::fromDeployment(working, QStringLiteral(NT_TEST_BINARY_DIR));
}

inline int fontPx(const QWidget *w)
{
    return w->font().pixelSize();
}

// Saves a picture of the window into the build tree for people to look at.
inline QString saveScreenshot(QWidget &w, const QString &name)
{
    const QString dir = QStringLiteral(NT_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    w.grab().save(path);
    return path;
}

// Sizes of every widget shown in the window, by widget.
inline QHash<QWidget *, QSize> shownSizes(nt::ui::App &app)
{
    QHash<QWidget *, QSize> sizes;
    for (QWidget *w : app.findChildren<QWidget *>())
        if (w->isVisible())
            sizes.insert(w, w->size());
    return sizes;
}

// Lets the layout finish before its sizes are read: the window exposed, then the
// events that showing or scaling posted (each round of layout may post another)
// sent until a round changes no widget's size. A fixed wait is too short on a
// loaded machine.
inline void settle(nt::ui::App &app)
{
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    for (int round = 0; round < 50; ++round) {
        const QHash<QWidget *, QSize> before = shownSizes(app);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (shownSizes(app) == before)
            return;
    }
    QFAIL("the layout did not settle");
}

} // namespace nt::test
