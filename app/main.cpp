#include "app/settings.h"
#include "app/ui/app_window.h"
#include "app/ui/theme.h"
#include "app/working_folder.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

int main(int argc, char *argv[])
{
    // The program takes no arguments; Qt is given only the program's name.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    (void)argc;
    nt::ui::applyTheme(app);
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString folder = nt::workingFolderAtStart(
        QDir::currentPath(), programFolder,
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // The commands of the run start in the working folder too.
    QDir::setCurrent(folder);
    nt::initSettings(nt::Settings::fromDeployment(folder, programFolder));
    nt::ui::App window;
    window.show();
    return app.exec();
}
