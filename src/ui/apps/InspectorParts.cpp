/*
 * Builds the small widgets of the app inspector: a caption over a figure, a selectable metric tile
 * and a row for one process. Each creates its child widgets once in the constructor and is then
 * refreshed through setters such as setFigure() and setRow(), which rewrite texts and switch parts
 * on or off. The process row keeps a copy of the process it shows, and its menu and quit button
 * act on that copy through RowActions. Selection and hovering are plain flags that the paint
 * events read.
 */
#include "app/AppModel.h"
#include "ui/logs/LogPanel.h"
#include "ui/apps/InspectorParts.h"

#include "model/Format.h"
#include "model/Glossary.h"
#include "ui/apps/InspectorTexts.h"
#include "ui/apps/ListParts.h"
#include "ui/apps/RowActions.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/MetricStyle.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PortChip.h"
#include "ui/kit/Symbols.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tarnel {

LabeledFigure::LabeledFigure(QString label, QString value, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    m_label = new LineText(std::move(label), 10.5, QFont::Normal, Palette::secondaryText(), this);
    m_value = new LineText(std::move(value), 12.5, QFont::DemiBold, std::nullopt, this);
    layout->addWidget(m_label);
    layout->addWidget(m_value);
}

void LabeledFigure::setValue(const QString& value) { m_value->setText(value); }
QString LabeledFigure::label() const { return m_label->text(); }
QString LabeledFigure::value() const { return m_value->text(); }

// The tile's title: the symbol, then the title, both in the metric's colour.
class TileTitle : public LineText {
public:
    TileTitle(Metric metric, QWidget* parent)
        : LineText(qs(InspectorTexts::figureTitle(metric)), 10.5, QFont::DemiBold, metricColor(metric), parent)
        , m_metric(metric)
    {
    }
    QSize sizeHint() const override
    {
        // Adds the room that paintEvent() takes on the left: the symbol, as wide as the scaled
        // font size, and a gap of 4.
        const QSize text = LineText::sizeHint();
        return { text.width() + int(textScaled(10.5) + 4), text.height() };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double size = textScaled(10.5);
        const QColor color = metricColor(m_metric).resolve(this);
        Symbols::draw(painter, InspectorTexts::figureSymbol(m_metric), QRectF(0, 0, size, height()), size, color);
        painter.setFont(textFont());
        painter.setPen(color);
        // The title gets what the symbol and gap leave, and is cut with an ellipsis when the tile
        // is narrower than the text.
        const QRectF room(size + 4, 0, width() - size - 4, height());
        painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(textFont()).elidedText(text(), Qt::ElideRight, int(room.width())));
    }

private:
    Metric m_metric;
};

FigureTile::FigureTile(Metric metric, QWidget* parent)
    : QAbstractButton(parent)
    , m_metric(metric)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(9, 9, 9, 9);
    layout->setSpacing(5);
    m_title = new TileTitle(metric, this);
    // The children let the mouse through, so that a press on the title, value or bar reaches the
    // tile itself and clicks it.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_value = new LineText({}, 14, QFont::DemiBold, std::nullopt, this);
    m_value->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_bar = new FillGauge(std::vector<FillGauge::Part> {}, metricColor(metric).withOpacity(0.15), 3, this);
    m_bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A blank of height 3 that takes the bar's turn in the layout for figures without a share, so
    // that tiles with and without a bar line up.
    m_barSpace = new QWidget(this);
    m_barSpace->setFixedHeight(3);
    layout->addWidget(m_title);
    layout->addWidget(m_value);
    layout->addWidget(m_bar);
    layout->addWidget(m_barSpace);
    m_bar->hide();
}

// Refreshes the value and the bar. A fraction of 0 still shows an empty bar; only a missing
// fraction hides it, and the bar then keeps its old parts unseen until the next fraction replaces
// them.
void FigureTile::setFigure(const QString& value, std::optional<double> fraction)
{
    m_value->setText(value);
    setAccessibleName(m_title->text() + QStringLiteral(" ") + value);
    if (fraction)
        m_bar->setParts({ { *fraction, metricColor(m_metric) } });
    // One of the two is shown at a time, never both, so the layout keeps a single slot under the
    // value.
    m_bar->setVisible(fraction.has_value());
    m_barSpace->setVisible(!fraction.has_value());
}

// The only place that changes the selection. A click just emits the button's signal, so the owner
// has to select this tile and deselect the others.
void FigureTile::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QString FigureTile::value() const { return m_value->text(); }
// isHidden() tells whether the bar itself was hidden, so the answer is right even before the
// window is shown, when isVisible() would be false. The process row's showsLock() and showsAbout()
// rely on the same difference.
bool FigureTile::showsBar() const { return !m_bar->isHidden(); }

QSize FigureTile::sizeHint() const
{
    // The nominal width of 10 keeps the length of the value out of the hint; the Expanding policy
    // then spreads the tiles over the space there is. Only the height follows the contents.
    return { 10, layout()->sizeHint().height() };
}

void FigureTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel, so that the outline of width 1, which is centred on the path, stays
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    const DynamicColor& color = metricColor(m_metric);
    painter.fillPath(shape, m_selected ? color.withOpacity(0.14).resolve(this) : Palette::cardBackground().resolve(this));
    if (m_selected) {
        painter.setPen(QPen(color.withOpacity(0.5).resolve(this), 1));
        painter.drawPath(shape);
    }
}

InspectorProcessRow::InspectorProcessRow(AppModel& model, Preferences& preferences, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
{
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 5, 14, 5);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(5);
    m_name = new LineText({}, 12, QFont::Normal, std::nullopt, this);
    m_name->setCut(LineText::Cut::middle);
        line->addWidget(m_name);
    m_lock = new SymbolButton("lock", 9, Palette::tertiaryText(), this);
    // The lock is only a sign, so it is left out of the tab order.
    m_lock->setFocusPolicy(Qt::NoFocus);
    line->addWidget(m_lock);
    m_portsBox = new QWidget(this);
    auto* ports = new QHBoxLayout(m_portsBox);
    ports->setContentsMargins(0, 0, 0, 0);
    ports->setSpacing(4);
    line->addWidget(m_portsBox);
    // Takes up the spare width, which keeps the lock and the ports next to the name instead of
    // spread over the row.
    line->addStretch(1);
    text->addLayout(line);
    // The explanation wraps over as many lines as it needs.
    m_about = new QLabel(this);
    m_about->setTextFormat(Qt::PlainText);
    m_about->setWordWrap(true);
    m_about->setFont(kitFont(textScaled(10.5)));
    QPalette dim = m_about->palette();
    dim.setColor(QPalette::WindowText, Palette::secondaryText().resolve(parent));
    m_about->setPalette(dim);
    text->addWidget(m_about);
    layout->addLayout(text, 1);
    layout->addSpacing(8);
    m_pid = new LineText({}, 11, QFont::Normal, Palette::tertiaryText(), this);
    layout->addWidget(m_pid, 0, Qt::AlignTop);
    m_cpu = new LineText({}, 11.5, QFont::Normal, Palette::secondaryText(), this);
    m_cpu->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_cpu->holdWidth(56, false);
    layout->addWidget(m_cpu, 0, Qt::AlignTop);
    m_memory = new LineText({}, 11.5, QFont::Normal, std::nullopt, this);
    m_memory->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_memory->holdWidth(70, false);
    layout->addWidget(m_memory, 0, Qt::AlignTop);
    m_quit = new SymbolButton("xmark.circle", 12, Palette::tertiaryText(), this);
    // The resting opacity. leaveEvent() fades back to the same 0.35, so change both together.
    m_quit->setOpacity(0.35);
    m_quit->setToolTip(QStringLiteral("Quit this process\u2026"));
    connect(m_quit, &QAbstractButton::clicked, this, &InspectorProcessRow::requestQuit);
    layout->addWidget(m_quit, 0, Qt::AlignTop);
}

// Shows another process or newer figures in the same row. The process and app name are copied
// because the menu and requestQuit() use them later, long after the caller's sample may be gone.
void InspectorProcessRow::setRow(const ProcessUsage& process, const std::vector<int64_t>& ports,
    const std::string& appName, bool showsAbout, bool live)
{
    m_process = process;
    m_appName = appName;
    m_live = live;
    const QString name = qs(process.name);
    m_name->setText(name);
    m_name->setToolTip(plainToolTip(name));
    m_lock->setVisible(process.limited);
    // At most four ports are kept: of six, the first four in the caller's order; of two, both.
    // portCount() therefore reports the chips shown and not all the ports of the process.
    std::vector<int64_t> first(ports.begin(), ports.begin() + std::ptrdiff_t(std::min<std::size_t>(ports.size(), 4)));
    // The chips are rebuilt only when these first ports differ, so a regular refresh does not
    // delete and create widgets for nothing. A change in the fifth port alone leaves them as they
    // are.
    if (first != m_ports) {
        m_ports = first;
        // takeAt() hands over the layout item, which does not own its widget, so both are deleted,
        // the widget first while the item can still name it.
        while (QLayoutItem* item = m_portsBox->layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (int64_t port : m_ports)
            m_portsBox->layout()->addWidget(new PortChip(port, m_portsBox));
    }
    m_portsBox->setVisible(!m_ports.empty());
    std::optional<std::string_view> about = showsAbout ? Glossary::processExplanation(process.name) : std::nullopt;
    // A string_view need not end in a zero byte, so its length is passed along.
    m_about->setText(about ? QString::fromUtf8(about->data(), qsizetype(about->size())) : QString());
    m_about->setVisible(about.has_value());
    m_pid->setText(QString::number(process.pid));
    // The process gives the cores in use, while the model's current snapshot gives the core count
    // to divide by.
    m_cpu->setText(qs(InspectorTexts::cpuShareText(process.cpu, m_model.snapshot(), m_preferences)));
    m_memory->setText(qs(bytesText(double(process.memory), false)));
    m_quit->setAccessibleName(QStringLiteral("Quit ") + name);
    m_quit->setEnabled(live);
    m_quit->setVisible(live);
}

QString InspectorProcessRow::cpuText() const { return m_cpu->text(); }
QString InspectorProcessRow::memoryText() const { return m_memory->text(); }
bool InspectorProcessRow::showsLock() const { return !m_lock->isHidden(); }
bool InspectorProcessRow::showsAbout() const { return !m_about->isHidden(); }
int InspectorProcessRow::portCount() const { return int(m_ports.size()); }
bool InspectorProcessRow::canQuit() const { return m_live; }
double InspectorProcessRow::quitOpacity() const { return m_quit->opacity(); }

// Makes a new menu at each call. It deletes itself when closed, so the caller must not keep the
// pointer or delete it after showing it.
QMenu* InspectorProcessRow::buildMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Show Logs"), this, [this] { RowActions::showProcessLogs(m_model, m_process, nullptr); });
    // The entry's state is settled when the menu is built; requestQuit() tests m_live again, since
    // the process may end while the menu is open.
    menu->addAction(QStringLiteral("Quit Process\u2026"), this, &InspectorProcessRow::requestQuit)->setEnabled(m_live);
    const QString pid = QString::number(m_process.pid);
    menu->addAction(QStringLiteral("Copy PID"), this, [pid] { RowActions::copyText(pid); });
    // Copied into the actions, as the pid is above, so that they use what the row held when the
    // menu opened even if setRow() runs meanwhile.
    const std::string path = m_process.path;
    menu->addAction(QStringLiteral("Copy Path"), this, [path] { RowActions::copyText(qs(path)); })->setEnabled(!path.empty());
    menu->addAction(QStringLiteral("Show in Files"), this, [this, path] { RowActions::showInFiles(m_model, path); })
        ->setEnabled(!path.empty());
    return menu;
}

void InspectorProcessRow::requestQuit()
{
    // A process of a copy of the app kept after it quit may have a pid that now names another.
    if (m_live)
        RowActions::requestQuitProcess(m_model, m_process, m_appName);
}

void InspectorProcessRow::enterEvent(QEnterEvent*)
{
    m_hovering = true;
    m_quit->fadeTo(1);
    update();
}

void InspectorProcessRow::leaveEvent(QEvent*)
{
    m_hovering = false;
    m_quit->fadeTo(0.35);
    update();
}

void InspectorProcessRow::contextMenuEvent(QContextMenuEvent* event)
{
    // popup() returns at once, so the menu outlives this call and cannot be a local object.
    buildMenu()->popup(event->globalPos());
}

void InspectorProcessRow::paintEvent(QPaintEvent*)
{
    if (m_hovering)
        QPainter(this).fillRect(rect(), Palette::raisedBackground().resolve(this));
}

} // namespace tarnel
