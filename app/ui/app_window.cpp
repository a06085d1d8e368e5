#include "app/ui/app_window.h"

#include "app/ui/grid.h"
#include "app/ui/gui_run_ui.h"
#include "app/ui/option_menu.h"
#include "app/ui/scaling.h"
#include "app/ui/theme.h"
#include "delivery/ui/mail_panel.h"
#include "probes/command_runner.h"
#include "probes/platform.h"
#include "run/report_file.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextCursor>

#include <limits>

namespace nt::ui {

namespace {
// The toolkit's default sizes of entries, buttons and menus, at 100%.
constexpr int kDefaultFontPx = 13;
constexpr int kControlWidth = 140;
constexpr int kControlHeight = 28;

QLineEdit *makeEntry(QWidget *parent, const char *name, const QString &placeholder)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setPlaceholderText(placeholder);
    // QLineEdit cuts text at 32,767 characters by default; the check must see the
    // whole text, whatever its length.
    e->setMaxLength(std::numeric_limits<int>::max());
    Scaling::font(e, kDefaultFontPx);
    Scaling::fixedSize(e, kControlWidth, kControlHeight);
    return e;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setCursor(Qt::PointingHandCursor);
    Scaling::font(b, kDefaultFontPx);
    Scaling::fixedSize(b, kControlWidth, kControlHeight);
    return b;
}
} // namespace

App::App(const Settings &settings, RunServices services)
    : m_settings(settings), m_services(std::move(services))
{
    buildWelcomeScreen();
}

App::~App()
{
    stopBackgroundWork();
}

void App::buildWelcomeScreen()
{
    setWindowTitle(QStringLiteral("Network TEST"));
    resize(kInitialWidth, kInitialHeight);

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    setCentralWidget(central);
    m_grid = std::make_unique<Grid>(central);
    m_grid->columnWeight(1, 1);
    m_grid->rowWeight(0, 1);

    sidebar_frame = new QFrame(central);
    sidebar_frame->setObjectName(QStringLiteral("sidebar_frame"));
    // The sidebar's 140 px is only a request: like its entries it grows to fit them,
    // at every scale.
    m_grid->place(sidebar_frame, 0, 0, {}, NSEW, 4, 1);
    m_sidebarGrid = std::make_unique<Grid>(sidebar_frame);
    m_sidebarGrid->rowWeight(8, 1);

    // A missing or unreadable logo leaves an empty logo cell; the window still opens.
    button_image.load(m_settings.logo_path);
    image_button = new QPushButton(sidebar_frame);
    image_button->setObjectName(QStringLiteral("image_button"));
    image_button->setFlat(true);
    image_button->setFocusPolicy(Qt::NoFocus); // the logo has no action to take focus for
    Scaling::image(image_button, button_image, QSize(170, 60));
    Scaling::fixedSize(image_button, 174, 64);
    m_sidebarGrid->place(image_button, 0, 0, {0, 0, 10, 15});

    ID = makeEntry(sidebar_frame, "ID", QStringLiteral("ID"));
    email = makeEntry(sidebar_frame, "email", QStringLiteral("Email"));
    meno = makeEntry(sidebar_frame, "meno", QStringLiteral("Meno a Priezvisko"));
    cislo = makeEntry(sidebar_frame, "cislo", QStringLiteral("tel.číslo"));
    m_sidebarGrid->place(ID, 4, 0, Pad::x(20, 0));
    m_sidebarGrid->place(email, 3, 0, Pad::x(20, 5));
    m_sidebarGrid->place(meno, 5, 0, Pad::x(20, 5));
    m_sidebarGrid->place(cislo, 6, 0, Pad::x(20, 5));

    button = makeButton(sidebar_frame, "button", QString());
    connect(button, &QPushButton::clicked, this, &App::button_event);
    m_sidebarGrid->place(button, 7, 0, {0, 0, 0, 5});
    help = makeButton(sidebar_frame, "help", QString());
    connect(help, &QPushButton::clicked, this, &App::button_help);
    m_sidebarGrid->place(help, 9, 0, Pad::y(5));

    scaling_optionemenu = new OptionMenu(sidebar_frame);
    scaling_optionemenu->setObjectName(QStringLiteral("scaling_optionemenu"));
    scaling_optionemenu->addItems({QStringLiteral("80%"), QStringLiteral("90%"),
                                   QStringLiteral("100%"), QStringLiteral("110%"),
                                   QStringLiteral("125%"), QStringLiteral("150%")});
    Scaling::font(scaling_optionemenu, kDefaultFontPx);
    Scaling::fixedSize(scaling_optionemenu, kControlWidth, kControlHeight);
    m_sidebarGrid->place(scaling_optionemenu, 10, 0, {20, 20, 5, 20});

    logo_stav = new QLabel(QStringLiteral("Čaká sa na vyplnenie polí ID a email"), central);
    logo_stav->setObjectName(QStringLiteral("logo_stav"));
    Scaling::font(logo_stav, 20, true);
    setTextColor(logo_stav, theme::orange);
    m_grid->place(logo_stav, 1, 1, Pad::x(100, 5));

    stav = new QPlainTextEdit(central);
    stav->setObjectName(QStringLiteral("stav"));
    Scaling::minimumSize(stav, 400, -1);
    Scaling::fixedSize(stav, -1, 200);
    m_grid->place(stav, 3, 1, Pad::x(150, 20), NSEW);

    logo_uvod = new QLabel(QStringLiteral("Pred spustením testu je nutné vyplniť pole email\n\n"
                                          "Pre nápovedu kliknite na tlačidlo HELP naľavo"),
                           central);
    logo_uvod->setObjectName(QStringLiteral("logo_uvod"));
    logo_uvod->setAlignment(Qt::AlignCenter);
    Scaling::font(logo_uvod, 20, true);
    setTextColor(logo_uvod, theme::red);
    m_grid->place(logo_uvod, 0, 1, {20, 20, 80, 1});

    button->setEnabled(true);
    button->setText(QStringLiteral("START"));
    help->setEnabled(true);
    help->setText(QStringLiteral("HELP"));

    // Showing "100%" runs no action: the scaling stays at the initial factor.
    scaling_optionemenu->setCurrentText(QStringLiteral("100%"));
    connect(scaling_optionemenu, &QComboBox::textActivated, this, &App::change_scaling_event);

    Scaling::font(stav, 15);
    setTextColor(stav, theme::green);
}

Subscriber App::subscriber() const
{
    return Subscriber{ID->text(), email->text(), meno->text(), cislo->text()};
}

void App::button_help()
{
    Grid::forget(logo_uvod);
    help->setEnabled(false);
    // The disabled caption stays readable in orange.
    Scaling::extraStyle(
        help, QStringLiteral("QPushButton:disabled { color: %1; }").arg(theme::orange.name()));
    creating_help();
}

void App::creating_help()
{
    help_output = new QPlainTextEdit(centralWidget());
    help_output->setObjectName(QStringLiteral("help_output"));
    Scaling::minimumSize(help_output, 250, -1);
    m_grid->place(help_output, 0, 1, {20, 35, 20, 20}, NSEW);
    Scaling::font(help_output, 15);
    setTextColor(help_output, theme::orange);
    appendText(help_output, m_settings.helpText());
    help_output->moveCursor(QTextCursor::Start);
    help_output->verticalScrollBar()->setValue(0);
}

void App::change_scaling_event(const QString &new_scaling)
{
    QString digits = new_scaling;
    digits.remove(QLatin1Char('%'));
    Scaling::setFactor(digits.toInt() / 100.0);
    // The window follows: the layout takes its new least size at once, and the
    // window goes back to the size the subscriber chose, larger only where the
    // widgets need it. A maximised or full-screen window keeps its size.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    if (layout())
        layout()->activate();
    resize(m_chosenSize.expandedTo(minimumSize()));
}

void App::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    // Growth to the least size the widgets need is forced, not chosen: it is not
    // kept when the scale comes down again.
    const QSize now = event->size();
    const QSize least = minimumSize();
    if (now.width() <= m_chosenSize.width() || now.width() != least.width())
        m_chosenSize.setWidth(now.width());
    if (now.height() <= m_chosenSize.height() || now.height() != least.height())
        m_chosenSize.setHeight(now.height());
}

void App::appendText(QPlainTextEdit *box, const QString &text)
{
    QTextCursor c(box->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text);
}

void App::scrollToEnd(QPlainTextEdit *box)
{
    box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
}

void App::setTextColor(QWidget *w, const QColor &c)
{
    Scaling::color(w, c);
}

} // namespace nt::ui
