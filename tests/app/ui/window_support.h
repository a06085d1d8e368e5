#pragma once

#include "app/settings.h"
#include "app/ui/app_window.h"

#include <QDir>
#include <QFont>
#include <QString>
#include <QWidget>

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

} // namespace nt::test
