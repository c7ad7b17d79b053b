/*
 * Builds the row that names the log's target and offers what can be done with it, and the tinted
 * note for projects. LogHeader takes its name and icon from the session once, in the constructor;
 * the subtitle and the state of the buttons come with refresh(), which the owner calls with the
 * hand-off title and help. Both refresh() and a resize end in fitButtons(), which picks between
 * titled and icon-only buttons. ProjectNote rebuilds its text and links at each refresh(), and a
 * click on a link switches the session to that file.
 */
#include "logs/LogSession.h"

#include "ui/logs/LogHeader.h"

#include "logs/LogSessionTexts.h"
#include "base/XdgDirs.h"
#include "ui/logs/LogButton.h"
#include "ui/logs/LogPanel.h"
#include "ui/kit/AppIconView.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/LineText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

// The new widget belongs to the parent passed in. The size is scaled with the text size first, so
// the icon grows along with the name beside it.
QWidget* LogHeader::targetIcon(const LogTarget& target, double size, QWidget* parent)
{
    const double edge = textScaled(size);
    // IconBadge is drawn at nine tenths of the edge inside a full-size frame, so that badges take
    // the same room as the app icons. With an edge of 36 the offset is 1.8 rounded to 2 and the
    // inner side 32.4 cut to 32, which leaves 2 pixels on each side.
    auto badge = [&](const char* symbol, const DynamicColor& color) -> QWidget* {
        auto frame = new QWidget(parent);
        frame->setFixedSize(static_cast<int>(edge), static_cast<int>(edge));
        auto inner = new IconBadge(symbol, color, 0.9 * edge, frame);
        const int offset = static_cast<int>(std::round(0.05 * edge));
        inner->setGeometry(offset, offset, static_cast<int>(0.9 * edge), static_cast<int>(0.9 * edge));
        return frame;
    };
    switch (target.kind) {
    case LogTarget::Kind::App:
        return new AppIconView(target.bundlePath, AppIdentity::Kind::app, edge, parent);
    case LogTarget::Kind::Tool:
        return new AppIconView(std::nullopt, AppIdentity::Kind::tool, edge, parent);
    case LogTarget::Kind::System:
        return new AppIconView(std::nullopt, AppIdentity::Kind::system, edge, parent);
    case LogTarget::Kind::Project:
        return badge("folder.fill", Palette::projects());
    case LogTarget::Kind::Process:
        // The most specific picture wins: the icon of the process's own bundle, then the system
        // icon if its owner is the operating system, and last a gear, in the projects color when
        // the process belongs to a project.
        if (target.bundlePath)
            return new AppIconView(target.bundlePath, AppIdentity::Kind::app, edge, parent);
        if (target.ownerName && (*target.ownerName == "Linux" || *target.ownerName == "macOS"))
            return new AppIconView(std::nullopt, AppIdentity::Kind::system, edge, parent);
        return badge("gearshape.fill", target.projectPath ? Palette::projects() : Palette::secondaryText());
    }
    // Reached only if the kind is none of the values above; callers still get a widget they can
    // put in a layout.
    return new QWidget(parent);
}

LogHeader::LogHeader(std::shared_ptr<LogSession> session, std::function<void()> save, std::function<void()> copy,
    std::function<void()> handOff, QWidget* parent)
    : QWidget(parent)
    , m_session(std::move(session))
{
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(16, 2, 16, 12);
    row->setSpacing(12);
    row->addWidget(targetIcon(m_session->target(), 36, this));
    auto texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new LineText(QString::fromStdString(m_session->target().name), 16, QFont::DemiBold, std::nullopt, this);
    m_subtitle = new LineText({}, 11.5, QFont::Normal, Palette::secondaryText(), this);
    m_subtitle->setCut(LineText::Cut::middle);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    row->addSpacing(12);
    m_save = new LogButton(QStringLiteral("Save As\u2026"), "square.and.arrow.down", false, this);
    m_save->setToolTip(QStringLiteral("Save these entries as a text or JSON file (Ctrl+S)"));
    m_copy = new LogButton(QStringLiteral("Copy"), "doc.on.doc", false, this);
    m_copy->setToolTip(QStringLiteral("Copy the entries shown, as text"));
    m_handOff = new LogButton(QStringLiteral("Open in Terminal"), "terminal", false, this);
    // The three callbacks are moved into the connections; the header keeps no copy, so they can't
    // be exchanged later.
    connect(m_save, &QAbstractButton::clicked, this, std::move(save));
    connect(m_copy, &QAbstractButton::clicked, this, std::move(copy));
    connect(m_handOff, &QAbstractButton::clicked, this, std::move(handOff));
    row->addWidget(m_save);
    // Takes 4 off the row's spacing of 12, which leaves 8 between buttons. fitButtons() counts
    // these two gaps as 16, so the numbers have to change together.
    row->addSpacing(-4);
    row->addWidget(m_copy);
    row->addSpacing(-4);
    row->addWidget(m_handOff);
}

QString LogHeader::subtitle() const { return m_subtitle->text(); }

void LogHeader::refresh(const QString& handOffTitle, const QString& handOffHelp)
{
    m_subtitle->setText(QString::fromStdString(logTargetSubtitle(m_session->target(), QDir::homePath().toStdString())));
    const bool crashes = m_session->source().kind == LogSource::Kind::Crashes;
    m_save->setVisible(!crashes);
    m_copy->setVisible(!crashes);
    // Save goes by the entries kept and Copy by the entries shown: a filter that matches nothing
    // turns off Copy while Save stays on.
    m_save->setEnabled(m_session->keptCount() > 0);
    m_copy->setEnabled(m_session->shownCount() > 0);
    m_handOff->setText(handOffTitle);
    m_handOff->setSymbol(crashes || m_session->source().isFile() ? "arrow.up.forward.square" : "terminal");
    m_handOff->setToolTip(plainToolTip(handOffHelp));
    m_handOff->updateGeometry();
    // Last, because the hand-off title and the visibility set above both go into the width.
    fitButtons();
}

// Compares the width needed with full titles to the width there is. Besides the titles it adds the
// icon, the 12 after it, 24 before the buttons, 32 for both side margins and 200 for the texts.
// With titles of 300 in all and an icon of 36 that makes 604, so a header 603 wide shows icons
// only. The three buttons switch together.
void LogHeader::fitButtons()
{
    int titled = m_handOff->titledWidth();
    // refresh() shows and hides Save and Copy as a pair, so testing one is enough.
    if (m_save->isVisible())
        titled += m_save->titledWidth() + m_copy->titledWidth() + 16;
    // The name and description keep at least 200 points.
    const bool iconOnly = titled + textScaled(36) + 12 + 24 + 32 + 200 > width();
    for (auto button : { m_save, m_copy, m_handOff })
        button->setIconOnly(iconOnly);
}

void LogHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitButtons();
}

ProjectNote::ProjectNote(std::shared_ptr<LogSession> session, QWidget* parent)
    : QWidget(parent)
    , m_session(std::move(session))
{
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto icon = new QLabel(this);
    icon->setPixmap(Symbols::pixmap("info.circle", Palette::projects().resolve(this), textScaled(12), devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    m_body = new QWidget(this);
    // Given its parent, the layout installs itself on m_body; refresh() relies on that when it
    // casts m_body->layout() back.
    new QHBoxLayout(m_body);
    m_body->layout()->setContentsMargins(0, 0, 0, 0);
    m_body->layout()->setSpacing(8);
    row->addWidget(m_body, 1);
    refresh();
}

// Finds the note's sentence only: the file links are push buttons, not labels.
QString ProjectNote::text() const
{
    auto label = m_body->findChild<QLabel*>();
    return label ? label->text() : QString();
}

// Empties the layout and builds it anew, since both the sentence and the links depend on the
// session's files.
void ProjectNote::refresh()
{
    auto layout = static_cast<QHBoxLayout*>(m_body->layout());
    clearLayout(layout);
    const auto& files = m_session->files();
    auto label = plainLabel(
        QString::fromStdString(projectOutputNote(!files.empty(), xdg::tarnelLogsDir(), xdg::homeDir())), 11.5,
        QFont::Normal, m_body);
    label->setWordWrap(true);
    setLabelColor(label, Palette::secondaryText());
    layout->addWidget(label, 1);
    // Stops at three links, or sooner if there are fewer files; with none only the sentence is
    // left.
    for (size_t i = 0; i < files.size() && i < 3; ++i) {
        auto link = new QPushButton(QString::fromStdString(files[i].url.filename().string()), m_body);
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setFont(kitFont(textScaled(11.5), QFont::Medium));
        link->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                                .arg(Palette::projects().resolve(this).name()));
        // Captures the path by value, because the reference to the session's files is gone by the
        // time of a click.
        connect(link, &QPushButton::clicked, this, [this, file = files[i].url] { m_session->selectSource(LogSource::fromFile(file)); });
        layout->addWidget(link);
    }
}

void ProjectNote::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::projects().withOpacity(0.09).resolve(this));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace tarnel
