/*
 * Shows the Docker containers of the model's latest snapshot as a column of cards below a status
 * line. A snapshotChanged signal leads to refresh(), which compares the new report with the one
 * last shown and then either writes new texts into the existing labels or builds a fresh column.
 * Both paths take their wording from containerCardTexts(), which touches no widgets. sameCards()
 * picks the path from the ids and label pointers in m_labels, so m_labels, m_cards and
 * m_cardsWidget have to be replaced together.
 */
#include "app/AppModel.h"
#include "ui/main/ContainersView.h"

#include "model/Format.h"
#include "ui/kit/Card.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SnapshotScroll.h"
#include "ui/kit/Symbols.h"
#include "ui/main/OverviewCards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarnel {

namespace {

constexpr const char* Dash = "\u2014";

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

void selectable(KitLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setCursor(Qt::IBeamCursor);
}

} // namespace

ContainerCardTexts containerCardTexts(const ContainerUsage& container)
{
    ContainerCardTexts texts;
    // The CPU figure is a fraction, so 0.25 becomes 25 before it is formatted as a percentage. A
    // missing reading shows a dash, which keeps it apart from a real zero.
    texts.name = text(container.name);
    texts.imageAndStatus = text(container.image + " \u00b7 " + container.status);
    texts.cpu = container.cpu ? text(fixedText(*container.cpu * 100, 1) + "% CPU") : QStringLiteral("CPU \u2014");
    texts.memory = container.memory ? text(bytesText(*container.memory, false)) : QStringLiteral("Memory \u2014");
    const std::string in = container.networkIn ? bytesText(*container.networkIn, true) : Dash;
    const std::string out = container.networkOut ? bytesText(*container.networkOut, true) : Dash;
    texts.network = text("Network total: \u2193 " + in + "  \u2191 " + out);
    // An unset optional, not an empty string, tells makeCard() to leave the ports label out.
    if (!container.ports.empty())
        texts.ports = text(container.ports);
    return texts;
}

std::optional<QString> containersStatusLine(const ContainersReport& report)
{
    // The message wins even when the report also lists containers, so a status line can stand
    // above cards.
    if (report.message)
        return text(*report.message);
    if (report.containers.empty())
        return QStringLiteral("No containers in the current Docker context.");
    return std::nullopt;
}

namespace {

constexpr int ContainersCompactHeight = 440;

} // namespace

// Builds one card and records its labels in `labels` so that refresh() can rewrite them later. The
// widget tree owns the labels; the recorded pointers die with the card. The caller fills in `id`,
// and `ports` stays null when there is no ports text.
QWidget* ContainersView::makeCard(const ContainerCardTexts& texts, CardLabels& labels)
{
    auto* inner = new QWidget;
    auto* layout = plainColumn(inner, 8);
    labels.name = new KitLabel(texts.name, 14, QFont::DemiBold);
    labels.name->setObjectName(QStringLiteral("containerName"));
    // A long compose name breaks at its dashes rather than widening every card past the panel.
    labels.name->setWordWrap(true);
    selectable(labels.name);
    layout->addWidget(labels.name);
    labels.imageAndStatus = new KitLabel(texts.imageAndStatus, 11, QFont::Normal, Palette::secondaryText());
    labels.imageAndStatus->setWordWrap(true);
    layout->addWidget(labels.imageAndStatus);
    auto* figures = new QWidget;
    auto* row = new QHBoxLayout(figures);
    row->setContentsMargins(0, 0, 0, 0);
    auto* chip = new QLabel;
    chip->setPixmap(Symbols::pixmap("cpu", Palette::primaryText(inner), scaledPoints(12), inner->devicePixelRatioF()));
    row->addWidget(chip);
    labels.cpu = new KitLabel(texts.cpu, 12);
    row->addWidget(labels.cpu);
    row->addStretch(1);
    labels.memory = new KitLabel(texts.memory, 12);
    row->addWidget(labels.memory);
    layout->addWidget(figures);
    labels.network = new KitLabel(texts.network, 11, QFont::Normal, Palette::secondaryText());
    layout->addWidget(labels.network);
    if (texts.ports) {
        labels.ports = new KitLabel(*texts.ports, 11, QFont::Normal, Palette::network());
        labels.ports->setObjectName(QStringLiteral("containerPorts"));
        labels.ports->setWordWrap(true);
        selectable(labels.ports);
        layout->addWidget(labels.ports);
    }
    return new Card(14, std::nullopt, inner);
}

ContainersView::ContainersView(AppModel& model, bool compact, QWidget* parent)
    : QWidget(parent), m_model(model), m_compact(compact)
{
    auto* content = new QWidget;
    auto* layout = plainColumn(content, 12);
    const int padding = compact ? 2 : 16;
    layout->setContentsMargins(padding, padding, padding, padding);
    if (!compact)
        layout->addWidget(new KitLabel(QStringLiteral("Docker Containers"), 22, QFont::DemiBold));
    m_status = new KitLabel(QString(), 12, QFont::Normal, Palette::secondaryText());
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    m_layout = layout;
    // This stretch has to stay the last item: refresh() inserts the cards at count() - 1, just
    // above it.
    layout->addStretch(1);
    auto* scroll = new SnapshotScroll(content);
    plainColumn(this, 0)->addWidget(scroll);
    if (compact) {
        // On the panel as tall as its cards, up to a limit; only then does it scroll.
        scroll->fitContent(ContainersCompactHeight);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The callback captures this, so the connection is held by the view and released in its
    // destructor.
    m_connections.push_back(std::make_shared<Connection>(model.snapshotChanged().connect([this] { refresh(); })));
    refresh();
}

ContainersView::~ContainersView()
{
    m_connections.clear();
}

void ContainersView::refresh()
{
    const ContainersReport& report = m_model.snapshot().containers;
    // m_filled forces the first call through. An empty first report could equal the default
    // m_shown, and returning then would leave m_cards null, which cardTexts() dereferences.
    if (m_filled && report == m_shown)
        return;
    m_filled = true;
    m_shown = report;
    const auto status = containersStatusLine(report);
    m_status->setText(status.value_or(QString()));
    m_status->setVisible(status.has_value());
    if (m_cardsWidget && sameCards(report)) {
        // The same containers in the same order: a reading changes figures, which are set in
        // place (laying out hundreds of new cards would hold the window for a second).
        for (size_t i = 0; i < m_labels.size(); ++i) {
            // Index i fits both lists because sameCards() has just checked the sizes and the ids
            // position by position.
            const ContainerCardTexts texts = containerCardTexts(report.containers[i]);
            CardLabels& labels = m_labels[i];
            const std::pair<KitLabel*, const QString*> pairs[] = { { labels.name, &texts.name },
                { labels.imageAndStatus, &texts.imageAndStatus }, { labels.cpu, &texts.cpu },
                { labels.memory, &texts.memory }, { labels.network, &texts.network },
                { labels.ports, texts.ports ? &*texts.ports : nullptr } };
            // Null entries are a card without ports. Comparing first spares labels whose text has
            // not changed a needless update.
            for (const auto& [label, value] : pairs)
                if (label && value && label->fullText() != *value)
                    label->setText(*value);
        }
        return;
    }
    // Other containers: new cards, made in a column that is not shown yet and put in place
    // whole, so the window lays them out once rather than once per card.
    auto* cards = new QWidget;
    auto* column = plainColumn(cards, 12);
    std::vector<CardLabels> labels(report.containers.size());
    for (size_t i = 0; i < report.containers.size(); ++i) {
        labels[i].id = report.containers[i].id;
        column->addWidget(makeCard(containerCardTexts(report.containers[i]), labels[i]));
    }
    if (m_cardsWidget) {
        // replaceWidget() hands back the old layout item and leaves the old widget alive, so both
        // are deleted here. The pointers in m_labels dangle from the next line until the new
        // labels are moved in below.
        delete m_layout->replaceWidget(m_cardsWidget, cards);
        delete m_cardsWidget;
    } else {
        // First fill: with title, status line and stretch the count is 3, so the cards go in at
        // index 2, between status line and stretch.
        m_layout->insertWidget(m_layout->count() - 1, cards);
    }
    m_cardsWidget = cards;
    m_cards = column;
    m_labels = std::move(labels);
    ++m_rebuilds;
}

// Order counts: the ids A, B against B, A mean a rebuild. So does a container that gains or loses
// its ports, because the update in place can change a label's text but cannot add or remove a
// label.
bool ContainersView::sameCards(const ContainersReport& report) const
{
    if (report.containers.size() != m_labels.size())
        return false;
    for (size_t i = 0; i < m_labels.size(); ++i) {
        const ContainerUsage& container = report.containers[i];
        if (container.id != m_labels[i].id || container.ports.empty() != (m_labels[i].ports == nullptr))
            return false;
    }
    return true;
}

std::optional<QString> ContainersView::statusLine() const
{
    // isHidden() reads the label's own flag, so the answer does not depend on whether the window
    // is on screen.
    if (m_status->isHidden())
        return std::nullopt;
    return m_status->fullText();
}

std::vector<std::vector<QString>> ContainersView::cardTexts() const
{
    std::vector<std::vector<QString>> cards;
    for (int i = 0; i < m_cards->count(); ++i) {
        std::vector<QString> texts;
        // The search goes depth first in the order the children were added, giving name, image and
        // status, CPU, memory, network and then ports if present.
        for (KitLabel* label : m_cards->itemAt(i)->widget()->findChildren<KitLabel*>())
            texts.push_back(label->fullText());
        cards.push_back(std::move(texts));
    }
    return cards;
}

} // namespace tarnel
