/*
 * Shows one process as a line of small widgets and turns the user's actions on it into calls to
 * RowActions. setRow() can run repeatedly on the same widget: it stores the process and updates
 * the texts, but rebuilds the hover card and the explanation only when the process itself changes.
 * Hovering is a single flag that drives both the quit button's fade and the painted background.
 * The quit button and the context menu entry end in the same requestQuit().
 */
#include "app/AppModel.h"
#include "ui/logs/LogPanel.h"
#include "ui/apps/ProcessRow.h"

#include "model/AppValueText.h"
#include "model/Glossary.h"
#include "ui/apps/ListParts.h"
#include "ui/apps/RowActions.h"
#include "ui/hover/HoverCards.h"
#include "ui/kit/InfoButton.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace tarnel {

ProcessRow::ProcessRow(AppModel& model, Preferences& preferences, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
{
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(8);
    m_name = new LineText({}, 12, QFont::Normal, std::nullopt, this);
    m_name->setCut(LineText::Cut::middle);
        layout->addWidget(m_name, 0);
    m_lock = new SymbolButton("lock", 9, Palette::tertiaryText(), this);
    m_lock->setFocusPolicy(Qt::NoFocus);
    m_lock->setToolTip(QStringLiteral("Runs as another user; memory and CPU come from the system's process table."));
    layout->addWidget(m_lock);
    layout->addStretch(1);
    layout->addSpacing(8);
    m_pid = new LineText({}, 11, QFont::Normal, Palette::tertiaryText(), this);
    layout->addWidget(m_pid);
    m_figure = new LineText({}, 12, QFont::Normal, Palette::secondaryText(), this);
    m_figure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_figure->holdWidth(80);
    layout->addWidget(m_figure);
    m_quit = new SymbolButton("xmark.circle", 12, Palette::tertiaryText(), this);
    // Transparent rather than hidden, so the layout reserves its width and the figure does not
    // shift when the pointer arrives.
    m_quit->setOpacity(0);
    m_quit->setToolTip(QStringLiteral("Quit this process\u2026"));
    connect(m_quit, &QAbstractButton::clicked, this, &ProcessRow::requestQuit);
    layout->addWidget(m_quit);
}

void ProcessRow::setRow(const ProcessUsage& process, const std::string& appName, const std::string& appID, Metric metric)
{
    // This must be worked out before m_process is overwritten. The name counts as well as the pid,
    // because a system can give a freed pid to another process. m_placed makes the first call take
    // the creating branch, so m_hover is set by the time the other branch uses it.
    const bool sameProcess = m_placed && process.pid == m_process.pid && process.name == m_process.name;
    m_process = process;
    m_appName = appName;
    m_appID = appID;
    const QString name = qs(process.name);
    m_name->setText(name);
    ProcessHoverSubject subject { process.pid, process.name, process, appID, std::nullopt };
    if (!sameProcess) {
        delete m_hover;
        m_hover = attachHoverCard(m_name, m_model, subject, name);
        delete m_about;
        m_about = nullptr;
        if (auto sentence = Glossary::processExplanation(process.name)) {
            m_about = new InfoButton(name, QString::fromUtf8(sentence->data(), qsizetype(sentence->size())), this);
            // Index 1 is the place directly after the name, ahead of the lock.
            static_cast<QHBoxLayout*>(layout())->insertWidget(1, m_about);
        }
    } else {
        m_hover->setSubject(subject);
    }
    m_placed = true;
    m_quit->setAccessibleName(QStringLiteral("Quit ") + name);
    m_lock->setVisible(process.limited);
    m_pid->setText(QString::number(process.pid));
    m_figure->setText(qs(processValueText(process, metric, m_model.snapshot(), m_preferences)));
}

QString ProcessRow::figureText() const { return m_figure->text(); }
bool ProcessRow::showsExplanation() const { return m_about != nullptr; }
// isHidden() reports the lock's own state; isVisible() would also be false while the row or a
// parent is not shown.
bool ProcessRow::showsLock() const { return !m_lock->isHidden(); }
double ProcessRow::quitOpacity() const { return m_quit->opacity(); }

QMenu* ProcessRow::buildMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Show Logs"), this, [this] { RowActions::showProcessLogs(m_model, m_process, nullptr); });
    menu->addAction(QStringLiteral("Quit Process\u2026"), this, &ProcessRow::requestQuit);
    // Path and pid are copied into the actions, so they stay as they were when the menu was built.
    // Show Logs and Quit Process read m_process when triggered and so use its latest values.
    const std::string path = m_process.path;
    menu->addAction(QStringLiteral("Show in Files"), this, [this, path] { RowActions::showInFiles(m_model, path); })
        ->setEnabled(!path.empty());
    const QString pid = QString::number(m_process.pid);
    menu->addAction(QStringLiteral("Copy PID"), this, [pid] { RowActions::copyText(pid); });
    menu->addAction(QStringLiteral("Copy Path"), this, [path] { RowActions::copyText(qs(path)); })
        ->setEnabled(!path.empty());
    return menu;
}

void ProcessRow::requestQuit()
{
    RowActions::requestQuitProcess(m_model, m_process, m_appName);
}

void ProcessRow::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    m_quit->fadeTo(hovering ? 1 : 0);
    update();
}

void ProcessRow::enterEvent(QEnterEvent*) { setHovering(true); }
void ProcessRow::leaveEvent(QEvent*) { setHovering(false); }

void ProcessRow::contextMenuEvent(QContextMenuEvent* event)
{
    // popup() returns at once, and the menu deletes itself on closing through WA_DeleteOnClose, so
    // no pointer to it is kept here.
    buildMenu()->popup(event->globalPos());
    event->accept();
}

void ProcessRow::paintEvent(QPaintEvent*)
{
    if (!m_hovering)
        return;
    paintRowBackground(this, 6, Palette::cardBackground());
}

} // namespace tarnel
