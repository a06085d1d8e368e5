// Starts the program's window exactly as the program does, and reports when its
// first frame was painted; quits a second later.
//   startup_bench [t0 ns since the epoch] [linger ms]
// Run it in the folder the program would run in (its working folder).
#include "first_paint.h"

#include "app/settings.h"
#include "app/ui/app_window.h"
#include "app/ui/theme.h"

#include <QDir>

#include <cstdlib>

int main(int argc, char *argv[])
{
    const long long t0 = argc > 1 ? std::atoll(argv[1]) : 0;
    const int linger = argc > 2 ? std::atoi(argv[2]) : 1000;
    int qtArgc = 1;
    nt::bench::FirstPaintApp app(qtArgc, argv, t0, linger);
    nt::ui::applyTheme(app);
    // The carried files of the build tree, as for the program next to them.
    nt::initSettings(nt::Settings::fromDeployment(QDir::currentPath(), NT_TEST_BINARY_DIR));
    nt::ui::App window;
    window.show();
    return app.exec();
}
