#include "ui_toolbar.h"

#include <QComboBox>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "constants.h"
#include "settings_manager.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_sidebar.h"
#include "ui_stash.h"

Tolvane &ToolbarMixin::self()
{
    return static_cast<Tolvane &>(*this);
}

void ToolbarMixin::_build_ui()
{
    Tolvane &w = self();
    w.main_layout = new QVBoxLayout(&w);
    w.main_layout->setContentsMargins(10, 8, 10, 0);
    w.main_layout->setSpacing(6);
    w.main_layout->addLayout(_build_toolbar());

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    w.sidebar = new ColorSidebar(w, w.custom_color, &w);
    w.sidebar_toggle = new QPushButton(&w);
    w.sidebar_toggle->setFixedSize(16, 30);
    w.sidebar_toggle->setCursor(Qt::PointingHandCursor);
    w.sidebar_toggle->setToolTip(QStringLiteral("Toggle sidebar\nB"));
    QObject::connect(w.sidebar_toggle, &QPushButton::clicked, &w, &Tolvane::_toggle_sidebar);
    const bool sidebar_visible = w.settings_manager->get("sidebar_visible").toBool();
    w.sidebar->setVisible(sidebar_visible);
    w.sidebar_toggle->setText(sidebar_visible ? QStringLiteral("‹") : QStringLiteral("›"));

    w.workspace = new QWidget(&w);
    w.workspace_layout = new QVBoxLayout(w.workspace);
    w.workspace_layout->setContentsMargins(0, 0, 0, 0);
    w.workspace_layout->setSpacing(6);
    _build_canvas();
    w.workspace_layout->addWidget(w.scroll, 1);
    w.stash_zone = new StashZone(w, w.settings_manager->get("stash_visible").toBool(), w.workspace);
    w.workspace_layout->addWidget(w.stash_zone);

    body->addWidget(w.sidebar);
    body->addWidget(w.sidebar_toggle);
    body->addWidget(w.workspace, 1);
    w.main_layout->addLayout(body, 1);

    w.installEventFilter(&w);
    w._watcher = new QFileSystemWatcher(&w);
    QObject::connect(w._watcher, &QFileSystemWatcher::fileChanged, &w, &Tolvane::_on_file_changed);
    auto *space = new QShortcut(QKeySequence(Qt::Key_Space), &w);
    QObject::connect(space, &QShortcut::activated, &w, &Tolvane::_open_lightbox);
}

QHBoxLayout *ToolbarMixin::_build_toolbar()
{
    Tolvane &w = self();
    auto *row = new QHBoxLayout;
    row->setSpacing(5);
    row->addStretch(1);
    w.status_container = new QHBoxLayout;
    w.progress_bar = new QProgressBar(&w);
    w.progress_bar->hide();
    w.cancel_btn = new QPushButton(QStringLiteral("Cancel"), &w);
    w.cancel_btn->hide();
    QObject::connect(w.cancel_btn, &QPushButton::clicked, &w, &Tolvane::_cancel_operation);
    w.status_label = new QLabel(&w);
    w.count_label = new QLabel(&w);
    w.status_container->addWidget(w.progress_bar);
    w.status_container->addWidget(w.cancel_btn);
    w.status_container->addWidget(w.status_label);
    w.status_container->addWidget(w.count_label);
    row->addLayout(w.status_container);
    row->addWidget(new QLabel(QStringLiteral("Zoom"), &w));
    w.zoom_box = new QComboBox(&w);
    for (int pct : ZOOM_STEPS)
        w.zoom_box->addItem(QStringLiteral("%1%").arg(pct), pct);
    w.zoom_box->setCurrentIndex(ZOOM_STEPS.indexOf(100));
    QObject::connect(w.zoom_box, qOverload<int>(&QComboBox::currentIndexChanged), &w, &Tolvane::_zoom_changed);
    row->addWidget(w.zoom_box);
    return row;
}

void ToolbarMixin::_build_canvas()
{
    Tolvane &w = self();
    w.scroll = new FileDropScrollArea(w, &w);
    w.scroll->setWidgetResizable(true);
    w.container = new LassoContainer(w);
    w.flow_layout = new FlowLayout(w.container, 10, w.current_spacing);
    w.scroll->setWidget(w.container);
    w.empty_state = new EmptyState(w.scroll->viewport());
}
