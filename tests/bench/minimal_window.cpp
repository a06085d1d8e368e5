// The smallest Qt Widgets program with one window, made the same way as the
// program's (QApplication, one QMainWindow, show, exec): the yardstick for start-up
// time and memory.
//   minimal_window [t0 ns since the epoch] [linger ms]
#include "first_paint.h"

#include <QMainWindow>

#include <cstdlib>

int main(int argc, char *argv[])
{
    const long long t0 = argc > 1 ? std::atoll(argv[1]) : 0;
    const int linger = argc > 2 ? std::atoi(argv[2]) : 1000;
    int qtArgc = 1;
    nt::bench::FirstPaintApp app(qtArgc, argv, t0, linger);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Network TEST"));
    window.resize(1100, 750);
    window.show();
    return app.exec();
}
