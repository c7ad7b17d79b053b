#include "app/AppModel.h"
#include "ui/main/MainView.h"

#include "model/Preferences.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TextScale.h"
#include "ui/kit/ToastView.h"
#include "ui/main/Confirmations.h"
#include "ui/projects/CleanupSheetPresenter.h"
#include "ui/main/ExportMenu.h"
#include "ui/main/MainPanes.h"
#include "ui/main/PaneBar.h"
#include "ui/main/WelcomeView.h"
#include "ui/mascot/TarnelStage.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPainter>
#include <QPropertyAnimation>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

// A one-point vertical line between the content and the inspector.
class Divider : public QWidget {
public:
    Divider() { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::track().resolve(this));
    }
};

// The window's background behind every pane.
class Background : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::windowBackground().resolve(this));
    }
};

} // namespace

MainView::MainView(AppModel& model, Preferences& preferences, QMainWindow* window, QWidget* parent)
    : QWidget(parent), m_model(model), m_preferences(preferences)
{
    setObjectName(QStringLiteral("mainView"));
    // In a window, the window holds the smallest size: its menu bar, tool bar and note take
    // of that room too, and a view that asked for all of it would be cut at the bottom.
    if (!window)
        setMinimumSize(880, 620);

    m_toolBar = new QToolBar(QStringLiteral("Panes"));
    m_toolBar->setObjectName(QStringLiteral("mainToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->toggleViewAction()->setVisible(false);
    m_toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    auto spacer = [] {
        auto* widget = new QWidget;
        widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        return widget;
    };
    // The bar sits in the middle: equal stretch on both sides, with the
    // trailing group's width mirrored on the leading side.
    auto* leading = spacer();
    m_toolBar->addWidget(leading);
    m_bar = new PaneBar;
    m_toolBar->addWidget(m_bar);
    m_toolBar->addWidget(spacer());
    auto* trailing = new QWidget;
    m_exportSlot = new QHBoxLayout(trailing);
    m_exportSlot->setContentsMargins(0, 0, 4, 0);
    m_exportSlot->setSpacing(4);
    m_settings = new QToolButton;
    m_settings->setObjectName(QStringLiteral("settingsButton"));
    m_settings->setAutoRaise(true);
    m_settings->setIconSize(QSize(16, 16));
    m_settings->setToolTip(QStringLiteral("Settings"));
    m_settings->setAccessibleName(QStringLiteral("Settings"));
    m_settings->setVisible(false);
    connect(m_settings, &QToolButton::clicked, this, [this] {
        if (m_openSettings)
            m_openSettings();
    });
    m_exportSlot->addWidget(m_settings);
    m_toolBar->addWidget(trailing);
    leading->setMinimumWidth(0);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (window) {
        window->addToolBar(Qt::TopToolBarArea, m_toolBar);
    } else {
        outer->addWidget(m_toolBar);
    }
    auto* body = new Background;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_content = new QWidget;
    auto* contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_content, 1);
    m_divider = new Divider;
    m_divider->hide();
    row->addWidget(m_divider);
    outer->addWidget(body, 1);

    m_toast = new ToastView(QString(), this);
    m_toast->hide();
    m_toastMove = new QPropertyAnimation(m_toast, "pos", this);
    m_toastMove->setDuration(350);
    m_toastMove->setEasingCurve(QEasingCurve::OutCubic);
    // Fully there at rest, gone at the bottom edge: the capsule fades as it travels.
    connect(m_toastMove, &QPropertyAnimation::valueChanged, this, [this](const QVariant& value) {
        const double travel = std::max(1, m_toast->height() + 20);
        m_toast->setOpacity(std::clamp(1.0 - (value.toPoint().y() - (height() - 20 - m_toast->height())) / travel, 0.0, 1.0));
    });
    connect(m_toastMove, &QPropertyAnimation::finished, this, [this] {
        if (!m_model.toast())
            m_toast->hide();
    });

    m_confirmations = new Confirmations(model, window ? static_cast<QWidget*>(window) : this);
    new CleanupSheetPresenter(model, window ? static_cast<QWidget*>(window) : this);

    connect(m_bar, &PaneBar::selected, this, [this](Pane pane) { m_model.setSelectedTab(pane); });
    m_connections.push_back(std::make_shared<Connection>(model.selectedTabChanged().connect([this] { showPane(); })));
    m_connections.push_back(std::make_shared<Connection>(model.inspectedAppIDChanged().connect([this] { updateInspector(); })));
    m_connections.push_back(std::make_shared<Connection>(model.toastChanged().connect([this] { updateToast(); })));
    m_connections.push_back(std::make_shared<Connection>(model.dockerInstalledChanged().connect([this] { refreshPanes(); })));
    connect(&TextScale::shared(), &TextScale::changed, this, [this] { layoutColumns(); });

    if (window)
        setOpenSettings(model.openSettingsWindow);
    setExportMenu(new ExportMenu(model, preferences));
    attachWelcome(this, model, preferences, window);
    // The mascot walks the overview's cards while its setting is on.
    new TarnelStage(model, preferences, m_content);
    paintSettingsIcon();
    refreshPanes();
    showPane();
    updateInspector();
    updateToast();
}

void MainView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::Polish)
        paintSettingsIcon();
}

void MainView::paintSettingsIcon()
{
    QColor color = Palette::primaryText(this);
    color.setAlphaF(0.75);
    m_settings->setIcon(QIcon(Symbols::pixmap("gearshape", color, 16, devicePixelRatioF())));
}

void MainView::setWindowOnScreen(bool onScreen)
{
    m_model.setWindowVisible(onScreen);
    emit windowOnScreenChanged(onScreen);
}

void MainView::setWindowCovered(bool covered)
{
    m_model.setWindowOccluded(covered);
}

MainView::~MainView()
{
    m_connections.clear();
}

void MainView::setExportMenu(QWidget* menu)
{
    m_exportSlot->insertWidget(0, menu);
}

void MainView::setOpenSettings(std::function<void()> open)
{
    m_openSettings = std::move(open);
    m_settings->setVisible(static_cast<bool>(m_openSettings));
}

void MainView::refreshPanes()
{
    m_bar->setPanes(shownMainPanes(m_model.dockerInstalled()));
    m_bar->setSelection(m_model.selectedTab());
    layoutColumns();
}

double MainView::inspectorWidth(double windowWidth, double textScale)
{
    return std::min(windowWidth * 0.48, textScale * 520);
}

double MainView::contentWidth(double windowWidth, double textScale)
{
    return std::max(windowWidth - inspectorWidth(windowWidth, textScale) - 1, 320.0);
}

bool MainView::compactBar(double windowWidth, double fullBarWidth)
{
    return fullBarWidth > 0 && windowWidth < fullBarWidth + 236;
}

void MainView::showPane()
{
    const Pane selected = m_model.selectedTab();
    m_bar->setSelection(selected);
    // A pane without a view of its own yet keeps the overview on screen.
    const Pane pane = hasMainPane(selected) ? selected : Pane::overview;
    if (m_paneShown == pane && m_pane)
        return;
    // Most switches come from a click inside the old pane (an overview card, an insight): it
    // goes once that event is done with it.
    if (m_pane) {
        m_pane->hide();
        m_content->layout()->removeWidget(m_pane);
        m_pane->deleteLater();
    }
    m_pane = makeMainPane(pane, m_model, m_preferences);
    m_paneShown = pane;
    if (m_pane)
        m_content->layout()->addWidget(m_pane);
}

void MainView::updateInspector()
{
    const auto& app = m_model.inspectedAppID();
    const auto& factory = appInspectorFactory();
    if (app == m_inspectorApp && (m_inspector || !app || !factory))
        return;
    m_inspectorApp = app;
    // Closed from a click inside it, like a pane.
    if (m_inspector) {
        m_inspector->hide();
        m_inspector->deleteLater();
    }
    m_inspector = nullptr;
    if (app && factory) {
        m_inspector = factory(m_model, m_preferences, *app);
        if (m_inspector)
            static_cast<QHBoxLayout*>(m_divider->parentWidget()->layout())->addWidget(m_inspector);
    }
    m_divider->setVisible(m_inspector != nullptr);
    layoutColumns();
}

void MainView::layoutColumns()
{
    const double width = this->width() > 0 ? this->width() : 1200;
    const double scale = TextScale::shared().value();
    if (m_inspector) {
        const int inspector = static_cast<int>(std::floor(inspectorWidth(width, scale)));
        m_inspector->setFixedWidth(inspector);
        m_content->setMinimumWidth(static_cast<int>(std::floor(contentWidth(width, scale))));
    } else {
        m_content->setMinimumWidth(0);
    }
    const bool compact = compactBar(width, PaneBar::formWidth(m_bar->panes(), false));
    const bool changed = compact != m_bar->compact();
    m_bar->setCompact(compact);
    // The window lays its toolbar out before this view learns the new width: in one large
    // shrink the toolbar has already moved the full bar into its overflow and hidden it, and a
    // hidden widget's new size never reaches the toolbar. Laying it out again here makes the bar
    // depend on the width alone, not on the way the window got there.
    if (QLayout* toolBar = m_toolBar->layout(); toolBar && (changed || m_bar->isHidden())) {
        toolBar->invalidate();
        toolBar->activate();
    }
}

void MainView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutColumns();
    if (m_model.toast())
        placeToast(true);
}

void MainView::placeToast(bool shown)
{
    m_toast->adjustSize();
    const int x = (width() - m_toast->width()) / 2;
    const int restY = height() - 20 - m_toast->height();
    const QPoint rest(x, restY);
    const QPoint below(x, height());
    m_toastMove->stop();
    if (shown) {
        if (m_toast->isHidden())
            m_toast->move(below);
        m_toast->show();
        m_toast->raise();
        m_toastMove->setStartValue(m_toast->pos());
        m_toastMove->setEndValue(rest);
    } else {
        m_toastMove->setStartValue(m_toast->pos());
        m_toastMove->setEndValue(below);
    }
    Motion::run(m_toastMove, this);
}

void MainView::updateToast()
{
    const auto& text = m_model.toast();
    if (text) {
        // A replaced text stays where it is and only changes its words.
        m_toast->setText(QString::fromStdString(*text));
        m_toast->setProblem(m_model.toastIsProblem());
        placeToast(true);
    } else if (!m_toast->isHidden()) {
        placeToast(false);
    }
}

} // namespace tarnel
