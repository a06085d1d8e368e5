/*
 * Checks the window before a run is started: the form and its grid, the help box, the scaling
 * menu, the drawn logo and corners, and the paths the settings derive. The window tests open an
 * App, change its scale through chooseScaling or more directly through the signal or handler, and
 * then read widget sizes or the pixels of a grabbed picture. The scale factor is shared by the
 * whole program, so cleanup() sets it back after each test. Where a layout has to follow a change,
 * settle() or a waiting macro comes before the reading.
 */
#include "window_support.h"

#include "app/ui/grid.h"
#include "app/ui/scaling.h"
#include "app/ui/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>

using nt::test::settle;
using nt::test::shownSizes;
using nt::ui::App;
using nt::ui::Grid;

namespace {

// Chooses an entry of the scaling menu as a subscriber does: opens the list with a
// click and clicks the entry.
void chooseScaling(App &app, const QString &entry)
{
    QComboBox *menu = app.scaling_optionemenu;
    QTest::mouseClick(menu, Qt::LeftButton);
    QAbstractItemView *list = menu->view();
    QTRY_VERIFY(list->isVisible());
    // findText gives -1 for an entry the menu does not have, which makes an invalid index and
    // stops the function at the next check.
    const QModelIndex index = list->model()->index(menu->findText(entry), 0);
    QVERIFY(index.isValid());
    // visualRect gives a place inside the viewport, so the entry has to be scrolled into view
    // before it is clicked.
    list->scrollTo(index);
    // The list ignores a release that comes within a double-click time of the click
    // that opened it, as that is the opening click's own release.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseMove(list->viewport(), list->visualRect(index).center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(menu->currentText(), entry);
}

// Where the pixels of `image` inside `area` differ from `background`.
QRect drawnArea(const QImage &image, const QRect &area, const QColor &background)
{
    // The empty rectangle is the neutral start: uniting it with the first pixel gives that pixel.
    // If nothing is drawn, the result has width and height 0.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The differences of the three channels are added, so faint edge smoothing stays out:
            // 20 in each channel makes 60 and is ignored, 21 in each makes 63 and counts.
            const int diff = std::abs(c.red() - background.red()) +
                             std::abs(c.green() - background.green()) +
                             std::abs(c.blue() - background.blue());
            if (diff > 60)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// Where the logo file's own opaque pixels are.
QRect opaqueArea(const QImage &image)
{
    // A pixel counts when its alpha is above 128 of 255, so soft edges enter from about half
    // coverage. The logo's colours play no part here.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                box |= QRect(x, y, 1, 1);
    return box;
}

bool near(int a, int b, int slack = 2)
{
    return std::abs(a - b) <= slack;
}

} // namespace

class WelcomeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { nt::ui::applyTheme(*qApp); }
    // Runs after each test, a failed one included, so a test that stops at 150% does not pass its
    // scale to the next window.
    void cleanup() { nt::ui::Scaling::setFactor(1.0); }

    void freshWindowShowsTheWelcomeScreen()
    {
        QTemporaryDir work;
        App app(nt::test::windowSettings(work.path()));
        app.show();
        settle(app);
        QCOMPARE(app.windowTitle(), QStringLiteral("Network TEST"));
        QCOMPARE(app.size(), QSize(1100, 750));

        QCOMPARE(app.logo_stav->text(), QStringLiteral("Čaká sa na vyplnenie polí ID a email"));
        QCOMPARE(nt::test::fontPx(app.logo_stav), 20);
        QVERIFY(app.logo_stav->font().bold());
        QVERIFY(app.logo_stav->styleSheet().contains(QStringLiteral("#de752a")));
        QCOMPARE(app.logo_uvod->text(),
                 QStringLiteral("Pred spustením testu je nutné vyplniť pole email\n\n"
                                "Pre nápovedu kliknite na tlačidlo HELP naľavo"));
        QVERIFY(app.logo_uvod->styleSheet().contains(QStringLiteral("#ff0000")));
        QVERIFY(app.stav->toPlainText().isEmpty());
        QCOMPARE(nt::test::fontPx(app.stav), 15);
        QVERIFY(app.stav->styleSheet().contains(QStringLiteral("#00ff00")));

        QCOMPARE(app.email->placeholderText(), QStringLiteral("Email"));
        QCOMPARE(app.ID->placeholderText(), QStringLiteral("ID"));
        QCOMPARE(app.meno->placeholderText(), QStringLiteral("Meno a Priezvisko"));
        QCOMPARE(app.cislo->placeholderText(), QStringLiteral("tel.číslo"));
        QCOMPARE(app.button->text(), QStringLiteral("START"));
        QCOMPARE(app.help->text(), QStringLiteral("HELP"));
        QVERIFY(app.button->isEnabled() && app.help->isEnabled());
        QCOMPARE(app.scaling_optionemenu->currentText(), QStringLiteral("100%"));
        // The six are 80%, 90%, 100%, 110%, 125% and 150%, the entries the tests below work with.
        QCOMPARE(app.scaling_optionemenu->count(), 6);
        QCOMPARE(nt::ui::Scaling::factor(), 1.0);

        // Window cells, sidebar rows and outer margins.
        struct Cell {
            QWidget *w;
            int row, column;
            QMargins pad; // left, top, right, bottom
        };
        // Rows and columns count within the grid that holds the widget. The window's own grid
        // holds the first four; the others sit in the sidebar's, so 0, 0 for both sidebar_frame
        // and image_button is no clash. The margins are the unscaled values.
        const Cell cells[] = {
            {app.sidebar_frame, 0, 0, {}},
            {app.logo_uvod, 0, 1, {20, 80, 20, 1}},
            {app.logo_stav, 1, 1, {100, 5, 100, 5}},
            {app.stav, 3, 1, {150, 20, 150, 20}},
            {app.image_button, 0, 0, {0, 10, 0, 15}},
            {app.email, 3, 0, {20, 5, 20, 5}},
            {app.ID, 4, 0, {20, 0, 20, 0}},
            {app.meno, 5, 0, {20, 5, 20, 5}},
            {app.cislo, 6, 0, {20, 5, 20, 5}},
            {app.button, 7, 0, {0, 0, 0, 5}},
            {app.help, 9, 0, {0, 5, 0, 5}},
            {app.scaling_optionemenu, 10, 0, {20, 5, 20, 20}},
        };
        for (const Cell &c : cells) {
            QVERIFY2(Grid::rowOf(c.w) == c.row, qPrintable(c.w->objectName()));
            QVERIFY2(Grid::columnOf(c.w) == c.column, qPrintable(c.w->objectName()));
            QVERIFY2(Grid::padOf(c.w) == c.pad, qPrintable(c.w->objectName()));
        }
        // Row 2 is empty: the heading stands above the status box with nothing between.
        QVERIFY(app.grid().layout()->itemAtPosition(2, 1) == nullptr);
        // Grid cells alone do not prove what is seen, so the real positions are compared as well.
        QVERIFY(app.logo_stav->mapTo(&app, QPoint(0, 0)).y() <
                app.stav->mapTo(&app, QPoint(0, 0)).y());
        QVERIFY(app.email->mapTo(&app, QPoint(0, 0)).y() < app.ID->mapTo(&app, QPoint(0, 0)).y());

        // Every widget is named after its member.
        for (const char *name :
             {"sidebar_frame", "image_button", "ID", "email", "meno", "cislo", "button", "help",
              "scaling_optionemenu", "logo_stav", "stav", "logo_uvod"})
            QVERIFY2(app.findChild<QWidget *>(QLatin1String(name)), name);

        // The logo comes from the assets folder and is shown at 170 x 60.
        QVERIFY(!app.button_image.isNull());
        QCOMPARE(app.image_button->iconSize(), QSize(170, 60));
        app.image_button->click(); // the logo has no action
        QCOMPARE(app.logo_stav->text(), QStringLiteral("Čaká sa na vyplnenie polí ID a email"));

        QTest::qWait(50);
        nt::test::saveScreenshot(app, QStringLiteral("welcome"));
    }

    // Presses HELP twice: the first press replaces the welcome text by the box and disables the
    // button, the second must do nothing.
    void helpOpensOnceAtItsFirstLine()
    {
        QTemporaryDir work;
        App app(nt::test::windowSettings(work.path()));
        app.show();
        QTest::mouseClick(app.help, Qt::LeftButton);
        QVERIFY(app.help_output);
        QVERIFY(!app.logo_uvod->isVisible());
        QVERIFY(!app.help->isEnabled());
        QVERIFY(app.help->styleSheet().contains(QStringLiteral("#de752a")));
        QCOMPARE(Grid::rowOf(app.help_output), 0);
        QCOMPARE(Grid::columnOf(app.help_output), 1);
        QCOMPARE(Grid::padOf(app.help_output), QMargins(20, 20, 35, 20));
        QCOMPARE(nt::test::fontPx(app.help_output), 15);
        QVERIFY(app.help_output->styleSheet().contains(QStringLiteral("#de752a")));

        const QString text = app.help_output->toPlainText();
        QCOMPARE(text, app.config().helpText());
        // split keeps empty parts, so a newline at the end would make this 28.
        QCOMPARE(text.split(QLatin1Char('\n')).size(), 27);
        QVERIFY(!text.endsWith(QLatin1Char('\n')));
        settle(app);
        // A text box can end up scrolled to where its text was last written, so the bar has to be
        // at 0; its range is known once settle() has let the layout finish.
        QCOMPARE(app.help_output->verticalScrollBar()->value(), 0);
        QVERIFY(app.help_output->verticalScrollBar()->maximum() > 0); // longer than the box

        QTest::mouseClick(app.help, Qt::LeftButton); // disabled: nothing happens
        QCOMPARE(app.findChildren<QPlainTextEdit *>(QStringLiteral("help_output")).size(), 1);
        nt::test::saveScreenshot(app, QStringLiteral("help"));
    }

    void helpTextCarriesTheConfiguredValues()
    {
        // Tests the text alone, so no window is opened. The two servers get different addresses,
        // which lets the lines at the end show which setting each one uses.
        nt::Settings s = nt::test::windowSettings(QDir::tempPath());
        s.support_phone = QStringLiteral("0800 111 222");
        s.email_to = QStringLiteral("podpora@example.sk");
        s.iperf_server = QStringLiteral("127.0.0.9");
        s.iperf_server_bb = QStringLiteral("127.0.0.8");
        const QStringList lines = s.helpText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 27);
        QCOMPARE(lines[0], QStringLiteral("HELP"));
        QCOMPARE(lines[6], QStringLiteral("0800 111 222 voľba č. 2, prípadne mailovou formou na "
                                          "podpora@example.sk."));
        // The indices start at 0, while the failure message adds 1 to give the line as an editor
        // counts it.
        for (int i : {7, 8, 9, 10, 11, 13, 16, 19, 22})
            QVERIFY2(lines[i].isEmpty(), qPrintable(QString::number(i + 1)));
        QCOMPARE(lines[18], QStringLiteral(" Get-NetAdapter | Select-Object InterfaceDescription, "
                                           "Name, Status, LinkSpeed, MacAddress"));
        // The first two commands take iperf_server and the last two iperf_server_bb, each pair
        // once without and once with -R. The space at the end of the last line is part of the
        // expected text.
        QCOMPARE(lines[23], QStringLiteral("iperf_priprava -c 127.0.0.9 -P5 -i1 -t15 -V"));
        QCOMPARE(lines[24], QStringLiteral("iperf_priprava1 -c 127.0.0.9 -P5 -i1 -t15 -R -V"));
        QCOMPARE(lines[25], QStringLiteral("iperf_priprava2 -c 127.0.0.8 -P5 -i1 -t15 -V"));
        QCOMPARE(lines[26], QStringLiteral("iperf_priprava3 -c 127.0.0.8 -P5 -i1 -t15 -R -V "));
    }

    void scalingRedrawsEveryWidgetAndReturns()
    {
        QTemporaryDir work;
        App app(nt::test::windowSettings(work.path()));
        app.show();
        settle(app);
        const QSize entry = app.email->size();
        const QMargins statusPad = app.stav->parentWidget()->layout()->contentsMargins();

        app.scaling_optionemenu->setCurrentText(QStringLiteral("150%"));
        // Setting the text in code does not emit textActivated, so the signal is sent by hand; the
        // scale must change through the menu's own connection.
        emit app.scaling_optionemenu->textActivated(QStringLiteral("150%"));
        QCOMPARE(nt::ui::Scaling::factor(), 1.5);
        QCOMPARE(nt::test::fontPx(app.logo_stav), 30);
        QCOMPARE(nt::test::fontPx(app.stav), 23); // 15 * 1.5, rounded
        QCOMPARE(app.image_button->iconSize(), QSize(255, 90));
        // This is 140 x 28 times 1.5. It is read without settle(), so the new size has to be in
        // force when the signal returns.
        QCOMPARE(app.email->size(), QSize(210, 42));
        // The padding lies in the layout of the box's parent: 150 and 20 become 225 and 30.
        QCOMPARE(app.stav->parentWidget()->layout()->contentsMargins(), QMargins(225, 30, 225, 30));
        // Widgets created later start at the current scale.
        QTest::mouseClick(app.help, Qt::LeftButton);
        QCOMPARE(nt::test::fontPx(app.help_output), 23);
        QTest::qWait(50);
        nt::test::saveScreenshot(app, QStringLiteral("scaled-150"));

        emit app.scaling_optionemenu->textActivated(QStringLiteral("100%"));
        QCOMPARE(nt::test::fontPx(app.logo_stav), 20);
        QCOMPARE(nt::test::fontPx(app.help_output), 15);
        QCOMPARE(app.email->size(), entry);
        QCOMPARE(app.image_button->iconSize(), QSize(170, 60));
        QCOMPARE(app.stav->parentWidget()->layout()->contentsMargins(), statusPad);

        const std::pair<const char *, double> factors[] = {
            {"80%", 0.8}, {"90%", 0.9}, {"110%", 1.1}, {"125%", 1.25}};
        // QCOMPARE allows doubles a tiny relative difference, so a factor worked out from the text
        // need not match to the last bit.
        for (const auto &[text, factor] : factors) {
            app.change_scaling_event(QLatin1String(text));
            QCOMPARE(nt::ui::Scaling::factor(), factor);
        }
    }

    void logoIsDrawnAtTheScaledSize()
    {
        QTemporaryDir work;
        App app(nt::test::windowSettings(work.path()));
        app.show();
        QVERIFY(!app.button_image.isNull());
        // The logo's visible part at 100%; multiplied by each factor, it gives the size expected
        // on screen.
        const QRect source = opaqueArea(app.button_image.toImage().scaled(170, 60));
        const std::pair<const char *, double> rows[] = {
            {"150%", 1.5}, {"125%", 1.25}, {"80%", 0.8}, {"100%", 1.0}};
        for (const auto &[entry, factor] : rows) {
            chooseScaling(app, QLatin1String(entry));
            // lround takes halves away from zero: 170 x 1.25 = 212.5 gives 213, and 60 x 1.25 is
            // 75.
            const QSize size(std::lround(170 * factor), std::lround(60 * factor));
            QCOMPARE(app.image_button->iconSize(), size);
            // The icon holds a picture of that size: an icon never grows past its pixmap.
            QCOMPARE(app.image_button->icon().actualSize(size), size);

            // What is on screen: the logo's pixels span the scaled logo.
            settle(app);
            // Widget coordinates are used directly as pixel positions in the picture, which holds
            // at a device pixel ratio of 1.
            const QImage shot = app.grab().toImage();
            const QRect button(app.image_button->mapTo(&app, QPoint(0, 0)),
                               app.image_button->size());
            const QRect drawn = drawnArea(shot, button, nt::ui::theme::frame);
            const QString what = QStringLiteral("%1: drawn %2x%3, logo %4x%5")
                                     .arg(QLatin1String(entry))
                                     .arg(drawn.width())
                                     .arg(drawn.height())
                                     .arg(source.width())
                                     .arg(source.height());
            // Three pixels of slack cover the rounding of both sizes and the smoothing at the
            // edges.
            QVERIFY2(near(drawn.width(), std::lround(source.width() * factor), 3) &&
                         near(drawn.height(), std::lround(source.height() * factor), 3),
                     qPrintable(what));
        }
    }

    void hundredPercentReturnsEveryWidgetAndTheWindow()
    {
        QTemporaryDir work;
        App app(nt::test::windowSettings(work.path()));
        app.show();
        settle(app);
        const QHash<QWidget *, QSize> initial = shownSizes(app);
        const int statusWidth = app.stav->width();

        chooseScaling(app, QStringLiteral("150%"));
        settle(app);
        // At 150% the widgets need more room than 1100 px: the window grows.
        QVERIFY2(app.width() > App::kInitialWidth, qPrintable(QString::number(app.width())));
        QVERIFY(app.stav->width() != statusWidth);

        chooseScaling(app, QStringLiteral("100%"));
        QTRY_COMPARE(app.size(), QSize(App::kInitialWidth, App::kInitialHeight));
        // The sizes for the comparison are taken after the window and the status box are back,
        // otherwise they could be caught half way.
        QTRY_COMPARE(app.stav->width(), statusWidth);
        const QHash<QWidget *, QSize> after = shownSizes(app);
        for (auto it = initial.begin(); it != initial.end(); ++it) {
            const QString name = it.key()->objectName().isEmpty()
                                     ? QLatin1String(it.key()->metaObject()->className())
                                     : it.key()->objectName();
            // value() gives an invalid QSize of -1 x -1 for a missing key, so a widget that is no
            // longer shown fails here too.
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(name));
        }

        // A size the subscriber gave the window is the one it comes back to.
        app.resize(1200, 800);
        // The new size has to be in force before the scale changes, because the return must go to
        // this size and not to 1100 x 750.
        QTRY_COMPARE(app.size(), QSize(1200, 800));
        chooseScaling(app, QStringLiteral("150%"));
        chooseScaling(app, QStringLiteral("100%"));
        QTRY_COMPARE(app.size(), QSize(1200, 800));
    }

    void statusBoxHasCornerRadius25()
    {
        QTemporaryDir work;
        App app(nt::test::windowSettings(work.path()));
        app.show();
        // Along a corner's diagonal the rounding leaves out the first r * 0.29 pixels.
        const std::pair<const char *, double> rows[] = {{"100%", 1.0}, {"150%", 1.5}};
        for (const auto &[entry, factor] : rows) {
            chooseScaling(app, QLatin1String(entry));
            settle(app);
            const QImage shot = app.grab().toImage();
            const QRect box(app.stav->mapTo(&app, QPoint(0, 0)), app.stav->size());
            // A pixel's centre lies half a pixel further in. With radius 25 the edge is at 25 x
            // 0.29 = 7.25, between 5.5 and 9.5. At 150% the radius is 37.5 and the edge is near
            // 10.9, between the offsets 8 and 14 that 7.5 and 13.5 round to.
            const int outside = std::lround(5 * factor); // out for a radius above 19
            const int inside = std::lround(9 * factor);  // in for a radius below 32
            const QPoint corners[][2] = {
                {box.topLeft() + QPoint(outside, outside), box.topLeft() + QPoint(inside, inside)},
                {box.bottomRight() - QPoint(outside, outside),
                 box.bottomRight() - QPoint(inside, inside)},
            };
            for (const auto &c : corners) {
                // The match is exact: the outer pixel must show the plain window colour and the
                // inner one the plain box colour, with no smoothing between.
                QVERIFY2(shot.pixelColor(c[0]) == nt::ui::theme::window,
                         qPrintable(QLatin1String(entry) + shot.pixelColor(c[0]).name()));
                QVERIFY2(shot.pixelColor(c[1]) == nt::ui::theme::textbox,
                         qPrintable(QLatin1String(entry) + shot.pixelColor(c[1]).name()));
            }
        }
    }

    void scalingChangesOnlyWhenAnEntryIsChosen()
    {
        QTemporaryDir work;
        App app(nt::test::windowSettings(work.path()));
        app.show();
        QComboBox *menu = app.scaling_optionemenu;
        QSignalSpy chosen(menu, &QComboBox::textActivated);
        const QSize window = app.size();
        // Checks the four places a stray change would show: the signal, the menu's text, the
        // factor and the window's size. The argument names the step in the failure.
        const auto unchanged = [&](const char *after) {
            QVERIFY2(chosen.isEmpty(), after);
            QVERIFY2(menu->currentText() == QStringLiteral("100%"), after);
            QVERIFY2(nt::ui::Scaling::factor() == 1.0, after);
            QVERIFY2(app.size() == window, after);
        };

        // The wheel turned over the menu, both ways.
        const QPointF centre = QRectF(menu->rect()).center();
        // One notch is 120. Two down and three up end one entry away from the start, so steps that
        // were followed cannot cancel out.
        for (const int delta : {-120, -120, 120, 120, 120}) {
            QWheelEvent wheel(centre, menu->mapToGlobal(centre), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(menu, &wheel);
        }
        unchanged("wheel");

        // Keys on the closed menu that a plain combo box would step with.
        menu->setFocus();
        QTRY_VERIFY(menu->hasFocus());
        for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_PageDown,
                                  Qt::Key_PageUp, Qt::Key_End, Qt::Key_Home})
            QTest::keyClick(menu, key);
        // Alt+Down is not among these keys, since it opens the list; it is used for that below.
        QTest::keyClick(menu, Qt::Key_Up, Qt::AltModifier);
        // Typing 15 in a plain combo box jumps to the entry that begins with it, 150%.
        QTest::keyClicks(menu, QStringLiteral("15"));
        unchanged("keys");
        QVERIFY(!menu->view()->isVisible());

        // Choosing from the open list, by mouse and by keyboard, does change it.
        chooseScaling(app, QStringLiteral("150%"));
        QCOMPARE(nt::ui::Scaling::factor(), 1.5);
        QCOMPARE(chosen.size(), 1);
        menu->setFocus();
        QTest::keyClick(menu, Qt::Key_Down, Qt::AltModifier); // opens the list
        QTRY_VERIFY(menu->view()->isVisible());
        for (int i = 0; i < 3; ++i) // 125%, 110%, 100%
            QTest::keyClick(menu->view(), Qt::Key_Up);
        QTest::keyClick(menu->view(), Qt::Key_Return);
        QTRY_VERIFY(!menu->view()->isVisible());
        QCOMPARE(menu->currentText(), QStringLiteral("100%"));
        QCOMPARE(nt::ui::Scaling::factor(), 1.0);
        // One signal from the mouse choice and one from Return; moving through the open list with
        // the arrow key sent none.
        QCOMPARE(chosen.size(), 2);
    }

    void screensAtEachScaling()
    {
        QTemporaryDir work;
        App app(nt::test::windowSettings(work.path()));
        app.show();
        const char *const entries[] = {"100%", "125%", "150%"};
        for (const char *entry : entries) {
            chooseScaling(app, QLatin1String(entry));
            QTest::qWait(50);
            nt::test::saveScreenshot(app,
                                     QStringLiteral("welcome-") + QLatin1String(entry).chopped(1));
        }
        // The help box is opened while the window still stands at 150%, so it is first built at
        // that scale and then redrawn at 100%.
        QTest::mouseClick(app.help, Qt::LeftButton);
        for (const char *entry : entries) {
            chooseScaling(app, QLatin1String(entry));
            QTest::qWait(50);
            nt::test::saveScreenshot(app,
                                     QStringLiteral("help-") + QLatin1String(entry).chopped(1));
        }
        // Back at 100% the help screen is drawn as it first was.
        chooseScaling(app, QStringLiteral("100%"));
        settle(app);
        QCOMPARE(app.size(), QSize(App::kInitialWidth, App::kInitialHeight));
        nt::test::saveScreenshot(app, QStringLiteral("help-back-to-100"));
    }

    void startAndCloseWriteNothing()
    {
        QTemporaryDir work;
        {
            // The window lives in an inner block, so what closing or destroying it might write is
            // already there when the folder is listed.
            App app(nt::test::windowSettings(work.path()));
            app.show();
            QTest::qWait(20);
            app.close();
        }
        QVERIFY(QDir(work.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
    }

    void workingFolderIsTheCurrentDirectory()
    {
        QTemporaryDir work;
        const QString before = QDir::currentPath();
        // The current directory belongs to the whole process, so it is put back right after the
        // settings are read, before a failing check can leave the test.
        QDir::setCurrent(work.path());
        const nt::Settings s =
            nt::Settings::fromDeployment(QDir::currentPath(), QStringLiteral(NT_TEST_BINARY_DIR));
        QDir::setCurrent(before);
        const QString folder = QDir(work.path()).absolutePath();
        QCOMPARE(s.aktualny_priecinok, folder);
        QCOMPARE(s.cesta_k_vystupnemu_suboru, folder + QStringLiteral("/TEST_OUTPUT.txt"));
        QCOMPARE(s.fping_cesta, folder + QStringLiteral("/Fping.exe"));
        QCOMPARE(s.iperf_cesta, folder + QStringLiteral("/iperf3.exe"));
        // The logo is looked for in the second folder's assets, while the other paths lie in the
        // working folder.
        QCOMPARE(s.logo_path, QStringLiteral(NT_TEST_BINARY_DIR "/assets/Kelmorav-logo.png"));

        // Without a carried-files folder the logo is looked for in the working folder;
        // a missing logo still opens the window with an empty logo cell.
        const nt::Settings bare = nt::Settings::fromDeployment(work.path(), work.path());
        QCOMPARE(bare.logo_path, folder + QStringLiteral("/Kelmorav-logo.png"));
        App app(bare);
        QVERIFY(app.button_image.isNull());
        QVERIFY(app.image_button->icon().isNull());
    }
};

QTEST_MAIN(WelcomeTest)
#include "welcome_test.moc"
