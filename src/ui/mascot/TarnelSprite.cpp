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
    if (!TarnelRigClips::sharedIsLoaded()) {
        // The sheets decode on a worker thread, not in this paint: the still shows once they are in.
        if (!m_loading) {
            m_loading = true;
            TarnelRigClips::preloadShared(this, [this] { update(); });
        }
        return;
    }
    const TarnelRigClips* rig = TarnelRigClips::shared();
    const QImage* still = rig ? rig->image("idle", 0) : nullptr;
    if (!still)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), *still);
}

} // namespace tarnel
