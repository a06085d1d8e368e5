#include "app/settings.h"
#include "app/ui/app_window.h"
#include "app/ui/theme.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    // The program takes no arguments; Qt is given only the program's name.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    (void)argc;
    nt::ui::applyTheme(app);
    nt::initSettings(
        nt::Settings::fromDeployment(QDir::currentPath(), QCoreApplication::applicationDirPath()));
    nt::ui::App window;
    window.show();
    return app.exec();
}
