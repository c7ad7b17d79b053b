#include "ui/lens/LensTray.h"

#include "model/Format.h"
#include "storage/StorageModel.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/storage/StorageItemDrag.h"

#include <QBoxLayout>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>

namespace tarnel {

LensTray::LensTray(StorageModel& storage, QWidget* parent)
    : QWidget(parent)
    , m_storage(storage)
{
    setAcceptDrops(true);
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(12);
    auto text = new QVBoxLayout;
    text->setSpacing(2);
    m_title = new KitLabel(QStringLiteral("Selected files"), 13, QFont::DemiBold);
    m_detail = new KitLabel(QString(), 11, QFont::Normal, Palette::secondaryText());
    m_detail->setTextFormat(Qt::PlainText);
    text->addWidget(m_title);
    text->addWidget(m_detail);
    row->addLayout(text, 1);
    m_clear = new QPushButton(QStringLiteral("Clear"));
    m_review = new QPushButton(QStringLiteral("Review and Remove\u2026"));
    row->addWidget(m_clear);
    row->addWidget(m_review);
    connect(m_clear, &QPushButton::clicked, this, [this] { m_storage.clearLensSelection(); });
    connect(m_review, &QPushButton::clicked, this, [this] {
        auto items = m_storage.lensSelectionItems();
        if (!items.empty())
            m_storage.requestRemoval(items, "Selected files", {});
    });
    refresh();
}

QString LensTray::detailText() const
{
    return m_detail->fullText();
}

void LensTray::refresh()
{
    const auto items = m_storage.lensSelectionItems();
    uint64_t bytes = 0;
    for (const auto& item : items)
        bytes += item.bytes;
    if (items.empty())
        m_detail->setText(QStringLiteral("Drag items here or use Add to Selection. Nothing is removed until you review it."));
    else
        m_detail->setText(QString::fromStdString(std::to_string(items.size()) + (items.size() == 1 ? " item · " : " items · ")
            + bytesText(double(bytes), true)));
    const bool busy = m_storage.removalBusy() || m_storage.scanning();
    m_review->setEnabled(!items.empty() && !busy);
    m_clear->setEnabled(!items.empty() && !m_storage.removalBusy());
}

void LensTray::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), (m_targeted ? Palette::cautionBackground() : Palette::cardBackground()).resolve(this));
    p.setPen(QColor(128, 128, 128, 60));
    p.drawLine(rect().topLeft(), rect().topRight());
}

bool LensTray::accepts(const QDropEvent* event) const
{
    // Any process can offer our private type: only this process's own drags count.
    return event->source() != nullptr && event->mimeData()->hasFormat(StorageItemMimeType)
        && !m_storage.removalBusy();
}

void LensTray::dragEnterEvent(QDragEnterEvent* event)
{
    if (!accepts(event))
        return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
    m_targeted = true;
    update();
}

void LensTray::dragMoveEvent(QDragMoveEvent* event)
{
    if (accepts(event)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void LensTray::dragLeaveEvent(QDragLeaveEvent*)
{
    m_targeted = false;
    update();
}

void LensTray::dropEvent(QDropEvent* event)
{
    m_targeted = false;
    update();
    if (!accepts(event))
        return event->ignore();
    if (auto path = storageItemPath(*event->mimeData())) {
        // The path is a request: the selection rules are asked again.
        m_storage.selectLensPath({ *path });
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

} // namespace tarnel
