#include "ui/mascot/TarnelSprite.h"

#include "ui/mascot/TarnelRigClips.h"

#include <QPainter>

namespace tarnel {

TarnelSprite::TarnelSprite(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Tarnel"));
}

void TarnelSprite::paintEvent(QPaintEvent*)
{
    const TarnelRigClips* rig = TarnelRigClips::shared();
    const QImage* still = rig ? rig->image("idle", 0) : nullptr;
    if (!still)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), *still);
}

} // namespace tarnel
