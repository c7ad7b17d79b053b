#include "app/AppModel.h" // first: its signals use a word Qt reserves
#include "ui/apps/AppListCard.h"

#include "model/Preferences.h"
#include "platform/UserDefaults.h"
#include "ui/apps/AppRow.h"
#include "ui/apps/FlatProcessRow.h"
#include "ui/apps/ListParts.h"
#include "ui/apps/SegmentedPicker.h"
#include "ui/hover/HoverDetailsCenter.h"
#include "ui/hover/MenuTracking.h"
#include "ui/kit/Card.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SnapshotRendering.h"
#include "ui/kit/SnapshotSegments.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TextScale.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <set>

namespace tarnel {

namespace {

// The capsule behind the search field.
class SearchCapsule : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        const QRectF box(rect());
        shape.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(shape, Palette::raisedBackground().resolve(this));
        const double size = textScaled(10);
        Symbols::draw(painter, "magnifyingglass", QRectF(7, 0, size, box.height()), size,
            Palette::tertiaryText().resolve(this));
    }
};

QStringList modeTitles()
{
    return { qs(std::string(listModeTitle(ListMode::apps))), qs(std::string(listModeTitle(ListMode::processes))) };
}

} // namespace

AppListCard::AppListCard(AppModel& model, Preferences& preferences, Metric metric, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_metric(metric)
    , m_mode(readListMode(preferences.defaults()))
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 6);
    column->setSpacing(0);

    m_header = new QWidget(content);
    auto* headerBlock = new QVBoxLayout(m_header);
    headerBlock->setContentsMargins(14, 9, 14, 9);
    headerBlock->setSpacing(8);
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(10);
    m_modeSwitch = new SegmentedPicker(modeTitles(), int(m_mode), m_header);
    m_modeSwitch->setAccessibleName(QStringLiteral("Show"));
    m_modeSwitch->setToolTip(QStringLiteral(
        "Apps adds each helper process to the app it belongs to. Processes lists every process on its own."));
    connect(m_modeSwitch, &SegmentedPicker::picked, this, [this](int index) { setMode(ListMode(index)); });
    headerRow->addWidget(m_modeSwitch);
    headerRow->addStretch(1);

    m_searchBox = new SearchCapsule(m_header);
    auto* searchRow = new QHBoxLayout(m_searchBox);
    searchRow->setContentsMargins(int(7 + textScaled(10) + 4), 3, 7, 3);
    searchRow->setSpacing(4);
    m_field = new QLineEdit(m_searchBox);
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_field->setFont(kitFont(textScaled(11.5)));
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) { setSearch(text.toStdString()); });
    searchRow->addWidget(m_field);
    m_clear = new SymbolButton("xmark.circle.fill", 11, Palette::tertiaryText(), m_searchBox);
    m_clear->setAccessibleName(QStringLiteral("Clear"));
    m_clear->hide();
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_field->clear(); });
    searchRow->addWidget(m_clear);
    headerRow->addWidget(m_searchBox);

    m_caption = new LineText({}, 11.5, QFont::Normal, Palette::secondaryText(), m_header);
    m_caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headerRow->addWidget(m_caption);
    headerBlock->addLayout(headerRow);
    column->addWidget(m_header);

    m_list = new QWidget(content);
    m_list->setAttribute(Qt::WA_Hover);
    m_list->installEventFilter(this);
    auto* list = new QVBoxLayout(m_list);
    list->setContentsMargins(6, 0, 6, 0);
    list->setSpacing(0);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(2);
    list->addLayout(m_rowsLayout);
    m_showAllButton = makeLinkButton({}, 12, m_list);
    m_showAllButton->setContentsMargins(10, 10, 10, 10);
    m_showAllButton->setMinimumHeight(int(textScaled(12) + 20));
    connect(m_showAllButton, &QPushButton::clicked, this, &AppListCard::showAll);
    list->addWidget(m_showAllButton, 0, Qt::AlignHCenter);
    m_showAllButton->hide();
    column->addWidget(m_list);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new Card(0, std::nullopt, content, this));

    m_connections.push_back(model.snapshotChanged().connect([this] { refresh(); }));
    m_connections.push_back(model.inspectedAppIDChanged().connect([this] { refresh(); }));
    m_connections.push_back(preferences.changed().connect([this](PreferenceKey key) {
        if (key == PreferenceKey::cpuScale || key == PreferenceKey::networkUnit || key == PreferenceKey::textScale)
            refresh();
    }));
    connect(&HoverDetailsCenter::shared(), &HoverDetailsCenter::holdsOrderChanged, this, &AppListCard::refresh);
    connect(&MenuTracking::shared(), &MenuTracking::isOpenChanged, this, &AppListCard::refresh);
    connect(&m_appOrder, &StableOrderState::releasedChanged, this, &AppListCard::refresh);
    connect(&m_processOrder, &StableOrderState::releasedChanged, this, &AppListCard::refresh);
    connect(&TextScale::shared(), &TextScale::changed, this, [this] {
        m_field->setFont(kitFont(textScaled(11.5)));
        refresh();
    });
    refresh();
}

AppListCard::~AppListCard() = default;

void AppListCard::setMode(ListMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    writeListMode(m_preferences.defaults(), mode);
    m_modeSwitch->setSelected(int(mode));
    refresh();
}

void AppListCard::setSearch(const std::string& search)
{
    if (search == m_search)
        return;
    m_search = search;
    if (m_field->text().toStdString() != search)
        m_field->setText(qs(search));
    m_clear->setVisible(!search.empty());
    refresh();
}

void AppListCard::showAll()
{
    m_showAll = true;
    refresh();
}

void AppListCard::toggle(const std::string& appID)
{
    if (!m_expanded.erase(appID))
        m_expanded.insert(appID);
    refresh();
}

bool AppListCard::isOrderFrozen(bool expandedMatches) const
{
    if (expandedMatches)
        return true;
    const QWidget* top = window();
    if (m_pointerInList && top && top->isActiveWindow())
        return true;
    return HoverDetailsCenter::shared().holdsOrder() || MenuTracking::shared().isOpen();
}

void AppListCard::setPointerInList(bool inside)
{
    if (inside == m_pointerInList)
        return;
    m_pointerInList = inside;
    refresh();
}

QString AppListCard::showAllTitle() const
{
    return m_showAllButton->isHidden() ? QString() : m_showAllButton->text();
}

QString AppListCard::placeholder() const
{
    return m_field->placeholderText();
}

QString AppListCard::caption() const
{
    return m_caption->text();
}

void AppListCard::refresh()
{
    // A row being filled in may set off a signal that asks for another refresh: run it after
    // this one, never inside it, or both would claim the same rows.
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    m_refreshing = true;
    do {
        m_refreshAgain = false;
        rebuild();
    } while (m_refreshAgain);
    m_refreshing = false;
}

void AppListCard::rebuild()
{
    updateHeader();
    if (m_mode == ListMode::apps) {
        fitPool<FlatProcessRow>(m_processPool, 0, {});
        m_shownProcesses.clear();
        refreshApps();
    } else {
        fitPool<AppRow>(m_appPool, 0, {});
        m_shownApps.clear();
        refreshProcesses();
    }
}

void AppListCard::updateHeader()
{
    const Snapshot& snapshot = m_model.snapshot();
    m_field->setPlaceholderText(qs(searchPlaceholder(m_mode, snapshot.apps.size(), snapshot.processCount)));
    // 170 points, or what the placeholder needs so that it is never cut.
    const int fieldWidth = std::max(int(textScaled(170)),
        QFontMetrics(m_field->font()).horizontalAdvance(m_field->placeholderText()) + 12);
    if (m_field->minimumWidth() != fieldWidth)
        m_field->setFixedWidth(fieldWidth);
    if (m_placeholderPicture)
        m_placeholderPicture->setText(m_field->placeholderText());
    m_caption->setText(qs(std::string(listFigureCaption(m_metric))));
    const bool inspecting = m_model.inspectedAppID().has_value();
    m_caption->setFixedWidth(int(textScaled(inspecting ? 50 : 120)));
}

template <typename Row>
void AppListCard::fitPool(std::vector<Row*>& pool, std::size_t count, const std::function<Row*()>& make)
{
    // Rows are kept by position and refilled: a new sample moves figures, not widgets, so a
    // refresh makes no widgets and lays out nothing unless the number of rows changes.
    while (pool.size() < count) {
        Row* row = make();
        m_rowsLayout->addWidget(row);
        pool.push_back(row);
    }
    for (std::size_t i = 0; i < pool.size(); ++i)
        pool[i]->setVisible(i < count);
}

void AppListCard::refreshApps()
{
    const Snapshot& snapshot = m_model.snapshot();
    const auto matching = matchingApps(snapshot.apps, snapshot.ports, m_search, m_metric);
    bool expandedMatches = false;
    if (!m_expanded.empty())
        for (const AppUsage* app : matching)
            expandedMatches = expandedMatches || m_expanded.contains(app->id());
    auto ordered = m_appOrder.apply(matching, isOrderFrozen(expandedMatches),
        [](const AppUsage* app) { return app->id(); });
    // One row per identity, whatever the sample holds.
    std::set<std::string> seen;
    std::erase_if(ordered, [&](const AppUsage* app) { return !seen.insert(app->id()).second; });
    const std::size_t count = shownRowCount(ordered.size(), AppRowBound, m_showAll, !m_search.empty());
    m_top = 0;
    for (const AppUsage* app : matching)
        m_top = std::max(m_top, listFigure(*app, m_metric));
    m_matching = matching.size();

    fitPool<AppRow>(m_appPool, count, [this] {
        auto* row = new AppRow(m_model, m_preferences, {}, m_list);
        row->setToggle([this, row] { toggle(row->app().id()); });
        return row;
    });
    for (std::size_t i = 0; i < count; ++i) {
        const AppUsage& app = *ordered[i];
        m_appPool[i]->setRow(app, m_metric, m_top, m_expanded.contains(app.id()), m_search);
    }
    m_shownApps.assign(m_appPool.begin(), m_appPool.begin() + std::ptrdiff_t(count));
    setShowAllButton(qs(tarnel::showAllTitle(ListMode::apps, ordered.size())), count < ordered.size());
}

void AppListCard::refreshProcesses()
{
    const Snapshot& snapshot = m_model.snapshot();
    const auto matching = matchingProcesses(snapshot.apps, snapshot.ports, m_search, m_metric, snapshot.processCount);
    auto ordered = m_processOrder.apply(matching, isOrderFrozen(false),
        [](const ProcessListRow& row) { return row.process->pid; });
    std::set<int32_t> seen;
    std::erase_if(ordered, [&](const ProcessListRow& row) { return !seen.insert(row.process->pid).second; });
    const std::size_t count = shownRowCount(ordered.size(), ProcessRowBound, m_showAll, !m_search.empty());
    m_top = matching.empty() ? 0 : listFigure(*matching.front().process, m_metric);
    m_matching = matching.size();

    fitPool<FlatProcessRow>(m_processPool, count, [this] { return new FlatProcessRow(m_model, m_preferences, m_list); });
    for (std::size_t i = 0; i < count; ++i)
        m_processPool[i]->setRow(*ordered[i].process, *ordered[i].app, m_metric, m_top);
    m_shownProcesses.assign(m_processPool.begin(), m_processPool.begin() + std::ptrdiff_t(count));
    setShowAllButton(qs(tarnel::showAllTitle(ListMode::processes, ordered.size())), count < ordered.size());
}

void AppListCard::setShowAllButton(const QString& title, bool shown)
{
    // A button's new text asks the whole list to lay out again: only when it changes.
    if (m_showAllButton->text() != title)
        m_showAllButton->setText(title);
    if (m_showAllButton->isHidden() == shown)
        m_showAllButton->setVisible(shown);
}

void AppListCard::applyRenderingMode()
{
    const bool rendering = snapshotRendering(this);
    auto* row = static_cast<QHBoxLayout*>(m_header->layout()->itemAt(0)->layout());
    if (rendering && !m_modePicture) {
        m_modePicture = new SnapshotSegments(modeTitles(), int(m_mode), m_header);
        row->insertWidget(0, m_modePicture);
        m_modeSwitch->hide();
        m_placeholderPicture = new LineText(m_field->placeholderText(), 11.5, QFont::Normal, Palette::tertiaryText(), m_searchBox);
        m_placeholderPicture->setFixedWidth(int(textScaled(170)));
        m_searchBox->layout()->addWidget(m_placeholderPicture);
        m_field->hide();
    } else if (!rendering && m_modePicture) {
        delete m_modePicture;
        m_modePicture = nullptr;
        delete m_placeholderPicture;
        m_placeholderPicture = nullptr;
        m_modeSwitch->show();
        m_field->show();
    }
}

bool AppListCard::event(QEvent* event)
{
    if (event->type() == snapshotRenderingChangeEvent())
        applyRenderingMode();
    else if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        refresh();
    return QWidget::event(event);
}

bool AppListCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter)
            setPointerInList(true);
        else if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave)
            setPointerInList(false);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tarnel
