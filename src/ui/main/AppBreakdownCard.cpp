/*
 * Shows one app's processes as collapsible groups with CPU and memory totals. The constructor, a
 * new app value and a change of open groups all end in rebuild(), which throws away the group
 * widgets and makes them again from the stored app, the set of open groups and the current model
 * and preferences. A click on a header takes the same path through setExpanded(). The text
 * accessors read the finished widgets back, so they depend on the property and object names set
 * during the rebuild.
 */
#include "app/AppModel.h"
#include "ui/main/AppBreakdownCard.h"

#include "model/Format.h"
#include "model/Preferences.h"
#include "readers/AppComponentRules.h"
#include "readers/AppComponentUsage.h"
#include "ui/kit/Card.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/main/OverviewCards.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace tarnel {

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// Takes items from the front until none is left. The widgets are deleted at once, so this must not
// run inside an event handler of one of them.
void clear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

namespace {

// The label of a group; a click opens or closes it.
class GroupHeader : public QWidget {
public:
    // The texts must hold at least four entries, in the order role, count, CPU, memory, since they
    // are read by fixed index.
    GroupHeader(bool open, std::vector<QString> texts, std::function<void()> toggle)
        : m_texts(std::move(texts)), m_toggle(std::move(toggle))
    {
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(new KitLabel(open ? QStringLiteral("\u25be") : QStringLiteral("\u25b8"), 11, QFont::Normal,
            Palette::secondaryText()));
        row->addWidget(new KitLabel(m_texts[0], 12));
        row->addWidget(new KitLabel(m_texts[1], 12, QFont::Normal, Palette::tertiaryText()));
        row->addStretch(1);
        row->addWidget(new KitLabel(m_texts[2], 12));
        auto* memory = new KitLabel(m_texts[3], 12);
        holdScaledWidth(memory, 80);
        memory->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(memory);
        setAccessibleName(m_texts[0]);
    }
    const std::vector<QString>& texts() const { return m_texts; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Releasing the button outside the header cancels the click. The toggle is queued because
        // it rebuilds the card and so deletes this header, which must not happen while its handler
        // is running. With the header as context, a second call still waiting is dropped when the
        // header goes.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            QMetaObject::invokeMethod(this, m_toggle, Qt::QueuedConnection);
    }

private:
    std::vector<QString> m_texts;
    std::function<void()> m_toggle;
};

} // namespace

AppBreakdownCard::AppBreakdownCard(AppModel& model, Preferences& preferences, AppUsage app, QWidget* parent)
    : QWidget(parent), m_model(model), m_preferences(preferences), m_app(std::move(app))
{
    auto* inner = new QWidget;
    auto* layout = plainColumn(inner, 10);
    m_title = new KitLabel(QString(), 13, QFont::DemiBold);
    layout->addWidget(m_title);
    auto* groups = new QWidget;
    m_groups = plainColumn(groups, 6);
    layout->addWidget(groups);
    auto* footnote = new KitLabel(
        QStringLiteral("Grouped by process role. A renderer may serve several tabs or windows; these counts are processes."),
        10.5, QFont::Normal, Palette::tertiaryText());
    footnote->setWordWrap(true);
    layout->addWidget(footnote);
    plainColumn(this, 0)->addWidget(new Card(14, std::nullopt, inner));
    // Needs the title and the groups layout, which have no value until they are assigned above.
    rebuild();
}

double AppBreakdownCard::cpuShare(double cores, bool perCore, int64_t logicalCores)
{
    if (perCore)
        return cores * 100;
    // Two busy cores out of eight give 25 here and 200 on the per-core scale. A core count of 0 or
    // 1 divides by 1, so a snapshot without a count cannot cause a division by zero.
    return cores / static_cast<double>(logicalCores < 2 ? 1 : logicalCores) * 100;
}

void AppBreakdownCard::setApp(AppUsage app)
{
    // The set of open groups is left alone, so groups stay open when fresh figures arrive.
    m_app = std::move(app);
    rebuild();
}

void AppBreakdownCard::setExpanded(AppComponent component, bool expanded)
{
    if (expanded)
        m_expanded.insert(component);
    else
        m_expanded.erase(component);
    rebuild();
}

void AppBreakdownCard::rebuild()
{
    m_title->setText(QStringLiteral("Inside ") + text(m_app.identity.name));
    clear(m_groups);
    const bool perCore = m_preferences.cpuScale() == CPUScale::perCore;
    // The scale and the core count are read once per rebuild, so all groups are measured alike.
    const int64_t cores = m_model.snapshot().cpu.logicalCores;
    for (const AppComponentUsage& group : AppComponentUsage::breakdown(m_app)) {
        double cpu = 0;
        uint64_t memory = 0;
        for (const ProcessUsage& process : group.processes) {
            cpu += process.cpu;
            memory += process.memory;
        }
        QString role = text(std::string(rawValue(group.component)));
        // The app's main component is named after the kind of app; the others show their raw
        // value.
        if (group.component == AppComponent::app)
            role = appComponent::isBrowser(m_app.identity) ? QStringLiteral("Browser") : QStringLiteral("App");
        const bool open = m_expanded.contains(group.component);
        const AppComponent component = group.component;
        auto* box = new QWidget;
        // processLines() finds the box of a component by this property.
        box->setProperty("component", static_cast<int>(component));
        auto* boxLayout = plainColumn(box, 0);
        // The lambda keeps the open state this header was drawn with, so a click asks for the
        // opposite of what the user saw.
        boxLayout->addWidget(new GroupHeader(open,
            { role, QString::number(group.processes.size()), text(percentText(cpuShare(cpu, perCore, cores))),
                text(bytesText(static_cast<double>(memory), false)) },
            [this, component, open] { setExpanded(component, !open); }));
        if (open) {
            std::vector<const ProcessUsage*> processes;
            for (const ProcessUsage& process : group.processes)
                processes.push_back(&process);
            // Sorting pointers leaves the group's own list as it is. Being stable, it keeps
            // processes of equal memory in their given order: 300, 500, 300 becomes 500, then the
            // first 300, then the second.
            std::stable_sort(processes.begin(), processes.end(),
                [](const ProcessUsage* a, const ProcessUsage* b) { return a->memory > b->memory; });
            for (const ProcessUsage* process : processes) {
                auto* line = new QWidget;
                // processLines() searches for this name, and expects exactly two labels in the
                // line: name first, then memory.
                line->setObjectName(QStringLiteral("processLine"));
                auto* row = new QHBoxLayout(line);
                row->setContentsMargins(16, 3, 0, 3);
                auto* name = new KitLabel(text(process->name) + QStringLiteral(" \u00b7 ") + QString::number(process->pid),
                    11, QFont::Normal, Palette::secondaryText());
                name->setElided(true);
                row->addWidget(name, 1);
                row->addWidget(new KitLabel(text(bytesText(static_cast<double>(process->memory), false)), 11,
                    QFont::Normal, Palette::secondaryText()));
                boxLayout->addWidget(line);
            }
        }
        m_groups->addWidget(box);
    }
}

std::vector<std::vector<QString>> AppBreakdownCard::groupTexts() const
{
    // Collected in layout order, which is the order the breakdown gave at the last rebuild.
    std::vector<std::vector<QString>> texts;
    for (int i = 0; i < m_groups->count(); ++i)
        if (auto* header = m_groups->itemAt(i)->widget()->findChild<GroupHeader*>())
            texts.push_back(header->texts());
    return texts;
}

std::vector<std::pair<QString, QString>> AppBreakdownCard::processLines(AppComponent component) const
{
    // Stays empty for a closed group, because its lines are not built, and for a component the app
    // does not have.
    std::vector<std::pair<QString, QString>> lines;
    for (int i = 0; i < m_groups->count(); ++i) {
        QWidget* box = m_groups->itemAt(i)->widget();
        if (box->property("component").toInt() != static_cast<int>(component))
            continue;
        for (QWidget* line : box->findChildren<QWidget*>(QStringLiteral("processLine"))) {
            const auto labels = line->findChildren<KitLabel*>();
            if (labels.size() == 2)
                lines.emplace_back(labels[0]->fullText(), labels[1]->fullText());
        }
    }
    return lines;
}

} // namespace tarnel
