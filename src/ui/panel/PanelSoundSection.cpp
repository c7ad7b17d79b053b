/*
 * Keeps the volume rows in step with the model's audio apps. The constructor connects refresh() to
 * the model's change signal and runs it once for the apps already playing. Each refresh matches
 * rows to apps by id, so a surviving app keeps its widget, and then announces the change.
 */
#include "app/AppModel.h"
#include "ui/panel/PanelSoundSection.h"

#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/main/SoundViews.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tarnel {

PanelSoundSection::PanelSoundSection(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    column->addWidget(new KitLabel(QStringLiteral("Sound"), 11, QFont::Normal, Palette::secondaryText()));
    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(6);
    column->addLayout(m_rows);
    m_tracking = model.audioAppsChanged().connect([this] { refresh(); });
    // This first rowsChanged() comes before an owner can connect, so the owner reads hasRows()
    // itself after construction.
    refresh();
}

PanelSoundSection::~PanelSoundSection() { m_tracking = {}; }

void PanelSoundSection::refresh()
{
    const auto& apps = m_model.audioApps();
    const std::size_t count = std::min(apps.size(), MaxRows);
    std::map<std::string, VolumeRow*> kept;
    for (std::size_t i = 0; i < count; ++i) {
        const AudioApp& app = apps[i];
        VolumeRow* row = nullptr;
        if (auto found = m_byID.find(app.id); found != m_byID.end()) {
            row = found->second;
            // Taking reused rows out leaves only those to delete. Going from apps A, B to B, C
            // moves B's row to the top, creates C's and deletes A's.
            m_byID.erase(found);
            row->setApp(app);
        } else {
            row = new VolumeRow(m_model, app, this);
        }
        kept[app.id] = row;
        // Removing a row from the layout doesn't delete it; inserting it again at i gives the
        // model's order.
        m_rows->removeWidget(row);
        m_rows->insertWidget(static_cast<int>(i), row);
    }
    for (auto& [id, row] : m_byID)
        delete row;
    // Stored before the signal, so listeners see the new hasRows().
    m_byID = std::move(kept);
    emit rowsChanged();
}

std::vector<VolumeRow*> PanelSoundSection::rows() const
{
    std::vector<VolumeRow*> rows;
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto* row = qobject_cast<VolumeRow*>(m_rows->itemAt(i)->widget()))
            rows.push_back(row);
    return rows;
}

void PanelSoundSection::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::cardBackground().resolve(this));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace tarnel
