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

QWidget* containerCard(const ContainerUsage& container)
{
    const ContainerCardTexts texts = containerCardTexts(container);
    auto* inner = new QWidget;
    auto* layout = plainColumn(inner, 8);
    auto* name = new KitLabel(texts.name, 14, QFont::DemiBold);
    name->setObjectName(QStringLiteral("containerName"));
    selectable(name);
    layout->addWidget(name);
    auto* image = new KitLabel(texts.imageAndStatus, 11, QFont::Normal, Palette::secondaryText());
    image->setWordWrap(true);
    layout->addWidget(image);
    auto* figures = new QWidget;
    auto* row = new QHBoxLayout(figures);
    row->setContentsMargins(0, 0, 0, 0);
    auto* chip = new QLabel;
    chip->setPixmap(Symbols::pixmap("cpu", Palette::primaryText(inner), scaledPoints(12), inner->devicePixelRatioF()));
    row->addWidget(chip);
    row->addWidget(new KitLabel(texts.cpu, 12));
    row->addStretch(1);
    row->addWidget(new KitLabel(texts.memory, 12));
    layout->addWidget(figures);
    layout->addWidget(new KitLabel(texts.network, 11, QFont::Normal, Palette::secondaryText()));
    if (texts.ports) {
        auto* ports = new KitLabel(*texts.ports, 11, QFont::Normal, Palette::network());
        ports->setObjectName(QStringLiteral("containerPorts"));
        ports->setWordWrap(true);
        selectable(ports);
        layout->addWidget(ports);
    }
    return new Card(14, std::nullopt, inner);
}

} // namespace

ContainerCardTexts containerCardTexts(const ContainerUsage& container)
{
    ContainerCardTexts texts;
    texts.name = text(container.name);
    texts.imageAndStatus = text(container.image + " \u00b7 " + container.status);
    texts.cpu = container.cpu ? text(fixedText(*container.cpu * 100, 1) + "% CPU") : QStringLiteral("CPU \u2014");
    texts.memory = container.memory ? text(bytesText(*container.memory, false)) : QStringLiteral("Memory \u2014");
    const std::string in = container.networkIn ? bytesText(*container.networkIn, true) : Dash;
    const std::string out = container.networkOut ? bytesText(*container.networkOut, true) : Dash;
    texts.network = text("Network total: \u2193 " + in + "  \u2191 " + out);
    if (!container.ports.empty())
        texts.ports = text(container.ports);
    return texts;
}

std::optional<QString> containersStatusLine(const ContainersReport& report)
{
    if (report.message)
        return text(*report.message);
    if (report.containers.empty())
        return QStringLiteral("No containers in the current Docker context.");
    return std::nullopt;
}

namespace {

constexpr int ContainersCompactHeight = 440;

} // namespace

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
    auto* cards = new QWidget;
    m_cards = plainColumn(cards, 12);
    layout->addWidget(cards);
    layout->addStretch(1);
    auto* scroll = new SnapshotScroll(content);
    plainColumn(this, 0)->addWidget(scroll);
    if (compact) {
        // On the panel as tall as its cards, up to a limit; only then does it scroll.
        scroll->fitContent(ContainersCompactHeight);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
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
    if (m_filled && report == m_shown)
        return;
    m_filled = true;
    m_shown = report;
    const auto status = containersStatusLine(report);
    m_status->setText(status.value_or(QString()));
    m_status->setVisible(status.has_value());
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const ContainerUsage& container : report.containers)
        m_cards->addWidget(containerCard(container));
}

std::optional<QString> ContainersView::statusLine() const
{
    if (m_status->isHidden())
        return std::nullopt;
    return m_status->fullText();
}

std::vector<std::vector<QString>> ContainersView::cardTexts() const
{
    std::vector<std::vector<QString>> cards;
    for (int i = 0; i < m_cards->count(); ++i) {
        std::vector<QString> texts;
        for (KitLabel* label : m_cards->itemAt(i)->widget()->findChildren<KitLabel*>())
            texts.push_back(label->fullText());
        cards.push_back(std::move(texts));
    }
    return cards;
}

} // namespace tarnel
