/*
 * Shows one message of the model at a time: both model signals lead to refresh(), which prefers
 * the error, then the toast, and hides the whole widget when there is neither. The toast is stored
 * whole and displayed cut to two lines, so a new width cuts it again from the whole text. Icons
 * are pixmaps drawn for one palette, so applyColors() must run again when the palette or the kind
 * of toast changes.
 */
#include "app/AppModel.h"

#include "ui/kit/PlainToolTip.h"
#include "ui/projects/PanelNotice.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/LineText.h"
#include "ui/projects/PanelControls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarnel {

namespace {

// The toast keeps to two lines: the text is cut at the end of its second line.
QString twoLines(const QString& text, const QFont& font, int width)
{
    QFontMetrics metrics(font);
    // Without a width there is nothing to wrap against, so the text stays whole.
    if (width <= 0)
        return text;
    const QRect bound = metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text);
    // The extra 1 absorbs rounding: with a line spacing of 14 the limit is 29, so two lines of 28
    // pass and three of 42 are cut.
    if (bound.height() <= metrics.lineSpacing() * 2 + 1)
        return text;
    QString cut = text;
    // Drops one character per round and measures again with the ellipsis added, since word wrap
    // makes the fitting length hard to compute directly.
    while (!cut.isEmpty()) {
        cut.chop(1);
        const QString candidate = cut.trimmed() + QChar(0x2026);
        if (metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, candidate).height()
            <= metrics.lineSpacing() * 2 + 1)
            return candidate;
    }
    // Reached only if even a lone ellipsis is taller than the limit.
    return text;
}

} // namespace

PanelNotice::PanelNotice(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QFont font = kitFont(textScaled(10.5));

    m_error = new QWidget(this);
    auto* error = new QHBoxLayout(m_error);
    error->setContentsMargins(0, 0, 0, 0);
    error->setSpacing(6);
    m_errorIcon = new QLabel(m_error);
    error->addWidget(m_errorIcon, 0, Qt::AlignTop);
    m_errorText = new QLabel(m_error);
    // Plain text keeps QLabel from reading markup in a message as rich text.
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setWordWrap(true);
    m_errorText->setFont(font);
    error->addWidget(m_errorText, 1, Qt::AlignTop);
    error->addSpacing(4);
    m_dismiss = new PanelIconButton("xmark", Palette::tertiaryText(), std::nullopt, 16, QStringLiteral("Dismiss"), m_error);
    connect(m_dismiss, &QAbstractButton::clicked, this, [this] { dismiss(); });
    error->addWidget(m_dismiss, 0, Qt::AlignTop);
    column->addWidget(m_error);

    m_toast = new QWidget(this);
    auto* toast = new QHBoxLayout(m_toast);
    toast->setContentsMargins(0, 0, 0, 0);
    toast->setSpacing(5);
    m_toastIcon = new QLabel(m_toast);
    toast->addWidget(m_toastIcon, 0, Qt::AlignTop);
    m_toastText = new QLabel(m_toast);
    m_toastText->setTextFormat(Qt::PlainText);
    m_toastText->setWordWrap(true);
    m_toastText->setFont(font);
    toast->addWidget(m_toastText, 1, Qt::AlignTop);
    column->addWidget(m_toast);

    m_connections.push_back(m_model.errorMessageChanged().connect([this] { refresh(); }));
    m_connections.push_back(m_model.toastChanged().connect([this] { refresh(); }));
    // Must run once here: refresh() recolours only when the problem flag changes, so a first
    // ordinary toast would otherwise have no icon.
    applyColors();
    refresh();
}

PanelNotice::~PanelNotice() = default;

QString PanelNotice::text() const
{
    switch (m_shown) {
    case Shown::error:
        return m_errorText->text();
    case Shown::toast:
        return m_toastFull;
    case Shown::nothing:
        break;
    }
    return {};
}

void PanelNotice::dismiss()
{
    if (m_model.errorMessage())
        m_model.setErrorMessage(std::nullopt);
}

void PanelNotice::refresh()
{
    const auto& error = m_model.errorMessage();
    const auto& toast = m_model.toast();
    m_shown = error ? Shown::error : toast ? Shown::toast : Shown::nothing;
    if (error)
        m_errorText->setText(qtext(*error));
    // The toast is prepared even behind an error, ready for when the error is cleared.
    if (toast) {
        if (m_toastIsProblem != m_model.toastIsProblem()) {
            m_toastIsProblem = m_model.toastIsProblem();
            applyColors();
        }
        m_toastFull = qtext(*toast);
        m_toastText->setToolTip(plainToolTip(m_toastFull));
        // Runs before the row is made visible, so a new toast is measured by the notice's width.
        cutToast();
    }
    m_error->setVisible(m_shown == Shown::error);
    m_toast->setVisible(m_shown == Shown::toast);
    setVisible(m_shown != Shown::nothing);
}

void PanelNotice::cutToast()
{
    // Before the first layout the label has no width of its own yet: take the notice's.
    const int width = m_toast->isVisible() && m_toastText->width() > 0 ? m_toastText->width()
                                                                        : this->width() - textScaled(10.5) - 5;
    const QString cut = twoLines(m_toastFull, m_toastText->font(), width);
    // A new text can change the layout and come back as a resize; skipping an equal text ends that
    // round.
    if (cut != m_toastText->text())
        m_toastText->setText(cut);
}

void PanelNotice::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The error needs no such step, as it wraps over as many lines as it takes.
    if (m_shown == Shown::toast)
        cutToast();
}

void PanelNotice::applyColors()
{
    const double size = textScaled(10.5);
    const qreal ratio = devicePixelRatioF();
    m_errorIcon->setPixmap(Symbols::pixmap("exclamationmark.triangle.fill", Palette::poor().resolve(this), size, ratio));
    m_toastIcon->setPixmap(m_toastIsProblem
            ? Symbols::pixmap("exclamationmark.triangle.fill", Palette::poor().resolve(this), size, ratio)
            : Symbols::pixmap("checkmark.circle.fill", Palette::secondaryText().resolve(this), size, ratio));
    QPalette palette = m_toastText->palette();
    palette.setColor(QPalette::WindowText, Palette::secondaryText().resolve(this));
    // Set on the label alone, so it sends no palette change back to the notice.
    m_toastText->setPalette(palette);
}

void PanelNotice::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

} // namespace tarnel
