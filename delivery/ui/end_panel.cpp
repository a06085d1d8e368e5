#include "app/ui/app_window.h"
#include "app/ui/grid.h"
#include "app/ui/scaling.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QPushButton>

#include <memory>

namespace nt::ui {

namespace {
QPushButton *makePanelButton(QWidget *panel, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, panel);
    b->setObjectName(QLatin1String(name));
    b->setCursor(Qt::PointingHandCursor);
    Scaling::font(b, 13);
    Scaling::fixedSize(b, 140, 28);
    return b;
}
} // namespace

void App::showEndPanel()
{
    slider_progressbar_frame = new QFrame(centralWidget());
    slider_progressbar_frame->setObjectName(QStringLiteral("slider_progressbar_frame"));
    // The panel's 200 px is a request only: it grows to hold its buttons.
    Scaling::minimumSize(slider_progressbar_frame, 200, -1);
    grid().place(slider_progressbar_frame, 1, 1, {20, 0, 20, 0});
    auto *panelGrid =
        m_panelGrids.emplace_back(std::make_unique<Grid>(slider_progressbar_frame)).get();
    panelGrid->columnWeight(2, 1);
    panelGrid->rowWeight(4, 1);
    m_endPanelGrid = panelGrid;

    checkbox_1 = new QCheckBox(QStringLiteral("odoslat vysledok TESTU"), slider_progressbar_frame);
    checkbox_1->setObjectName(QStringLiteral("checkbox_1"));
    Scaling::font(checkbox_1, 13);
    panelGrid->place(checkbox_1, 0, 2, Pad::y(10), N);
    connect(checkbox_1, &QCheckBox::toggled, this, &App::update_checkbox_text);

    button_odoslat =
        makePanelButton(slider_progressbar_frame, "button_odoslat", QStringLiteral("ukoncit"));
    connect(button_odoslat, &QPushButton::clicked, this, &App::zavriet);
    panelGrid->place(button_odoslat, 1, 2);
}

void App::update_checkbox_text()
{
    QPushButton *old = button_odoslat;
    if (checkbox_1->isChecked()) {
        // A fresh, unstarted attempt belongs to this button; it starts at most once.
        button_odoslat = makePanelButton(slider_progressbar_frame, "button_odoslat",
                                         QStringLiteral("odoslat a ukoncit"));
        auto started = std::make_shared<bool>(false);
        connect(button_odoslat, &QPushButton::clicked, this, [this, started] {
            if (*started)
                return;
            *started = true;
            startSendAttempt();
        });
    } else {
        button_odoslat =
            makePanelButton(slider_progressbar_frame, "button_odoslat", QStringLiteral("ukoncit"));
        connect(button_odoslat, &QPushButton::clicked, this, &App::zavriet);
    }
    Grid::forget(old);
    old->setObjectName(QString());
    old->deleteLater();
    m_endPanelGrid->place(button_odoslat, 1, 2);
}

void App::zavriet()
{
    emit quitRequested();
    QCoreApplication::quit();
}

} // namespace nt::ui
