#include "app/settings.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    nt::initSettings(nt::Settings::fromDeployment(QDir::currentPath(),
                                                  QCoreApplication::applicationDirPath()));
    return 0;
}
