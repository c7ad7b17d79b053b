/*
 * Turns a network snapshot into four summaries (latency, loss, jitter, and the Wi-Fi signal or
 * interface) and shows them as a row of cards or as a compact two by two panel. Two free functions
 * choose the texts, colours and footers without building widgets; the footers travel as factories
 * that make a new widget when called. ConnectionCards and PanelConnection build their fixed parts
 * once, fill them from an empty snapshot, and afterwards change only through setSnapshot. Position
 * in the arrays ties a summary to its card or tile, so both sides must keep the same order.
 */
#include "ui/metrics/ConnectionCards.h"

#include "ui/kit/Chip.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/Palette.h"
#include "ui/metrics/ConnectionGlyphs.h"
#include "ui/metrics/ToneLabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

const QString Dash = QStringLiteral("\u2014");

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

QString qs(std::string_view text)
{
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::function<QWidget*()> oneGauge(double fraction, const DynamicColor& color, double height)
{
    // Captures by value, as the factory is called after this function has returned and its
    // arguments may be gone.
    return [fraction, color, height] {
        return new FillGauge(std::vector<std::pair<double, DynamicColor>> { { fraction, color } }, color.withOpacity(0.15),
            height);
    };
}

std::function<QWidget*()> wifiFooter(double quality, const DynamicColor& color, double height, double spacing,
    const QString& detail, double points)
{
    // The copy capture also copies what the reference parameters refer to, so colour and detail
    // outlive the caller's temporaries.
    return [=] {
        auto footer = new QWidget;
        auto row = new QHBoxLayout(footer);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(int(spacing));
        row->addWidget(new SignalBars(std::clamp(quality, 0.0, 1.0), color, height), 0, Qt::AlignVCenter);
        row->addWidget(new ToneLabel(detail, points, QFont::Normal, Palette::secondaryText()), 1);
        return footer;
    };
}

QString rssiLine(const WiFiStats& wifi)
{
    // An rssi of -58 gives "-58 dBm · " followed by the link rate. The card adds the word "link"
    // after it; the panel tile shows it as it is.
    return QString::number(wifi.rssi) + QStringLiteral(" dBm \u00B7 ") + qs(linkRateText(wifi.transmitRate));
}

} // namespace

const DynamicColor& gradeColor(ConnectionGrade grade)
{
    switch (grade) {
    case ConnectionGrade::excellent:
    // Excellent and good share one colour, so only the grade's word tells them apart.
    case ConnectionGrade::good: return Palette::good();
    case ConnectionGrade::fair: return Palette::fair();
    case ConnectionGrade::poor: return Palette::poor();
    }
    // Reached only by a value outside the enumerators.
    return Palette::poor();
}

std::array<StatCardContent, 4> connectionCardContents(const Snapshot& snapshot)
{
    // Without a report every figure is absent.
    const NetworkQualityReport report = snapshot.quality.value_or(NetworkQualityReport {});
    // Bound by position, so the order of the report's members matters here. The names refer into
    // the local report, which ends with this function; footers must therefore capture copies, as
    // the latency one does.
    const auto& [router, internet, wifi] = report;
    const DynamicColor& tint = Palette::network();
    std::array<StatCardContent, 4> cards;

    const std::optional<double> latency = internet ? internet->latency : std::nullopt;
    QString latencyNote;
    // The router's latency comes first, then the host being pinged, and general words when neither
    // is known.
    if (router)
        latencyNote = QStringLiteral("Router ") + qs(latencyText(router->latency));
    else if (internet)
        latencyNote = QStringLiteral("To ") + qs(internet->host);
    else
        latencyNote = QStringLiteral("To the internet");
    auto history = internet ? internet->history : std::vector<std::optional<double>> {};
    cards[0] = { "stopwatch", tint, QStringLiteral("Latency"), qs(latencyText(latency)), latencyNote,
        Glossary::Term::latency, [latency, history] {
            auto footer = new QWidget;
            auto column = new QVBoxLayout(footer);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(5);
            // No chip without a finite latency, since there is nothing to grade. The strip below
            // is added either way, even with an empty history.
            if (latency && std::isfinite(*latency)) {
                const ConnectionGrade grade = latencyGrade(*latency);
                column->addWidget(new Chip(qs(connectionGradeWord(grade)), gradeColor(grade)), 0, Qt::AlignLeft);
            }
            column->addWidget(new LatencyStrip(history, 120, 18));
            return footer;
        } };

    const std::optional<double> knownInternetLoss = knownLoss(internet, snapshot.network);
    const std::optional<double> knownRouterLoss = knownLoss(router, snapshot.network);
    // The 0 only feeds the comparison below. The card shows a dash and no gauge when the loss is
    // unknown, so it never passes for a measured zero.
    const double loss = knownInternetLoss.value_or(0);
    QString lossNote;
    // The order decides where loss is blamed. An unanswering host is named first; then loss at the
    // router wins over loss further on, because pings to the internet cross the router too. With
    // no loss at the router and some at the host, the note says "beyond the router"; with none at
    // either, it counts the pings sent, 0 when there is no internet entry.
    if (internet && !knownInternetLoss)
        lossNote = qs(internet->host) + QStringLiteral(" doesn't answer pings");
    else if (knownRouterLoss && *knownRouterLoss > 0)
        lossNote = routeIsWireless(snapshot.network) ? QStringLiteral("Lost before the router: Wi-Fi")
                                             : QStringLiteral("Lost before the router");
    else if (loss > 0)
        lossNote = QStringLiteral("Lost beyond the router");
    else
        lossNote = QStringLiteral("Last ") + QString::number(internet ? internet->sent : 0) + QStringLiteral(" pings");
    // The empty function is spelled out with its type because both branches of the conditional
    // need a common one.
    cards[1] = { "exclamationmark.arrow.triangle.2.circlepath", tint, QStringLiteral("Packet Loss"),
        knownInternetLoss ? qs(lossText(loss)) : Dash, lossNote, Glossary::Term::packetLoss,
        knownInternetLoss ? oneGauge(lossGaugeFraction(loss), gradeColor(lossGrade(loss)), 5) : std::function<QWidget*()> {} };

    const std::optional<double> jitter = usableJitter(internet);
    cards[2] = { "waveform.path", tint, QStringLiteral("Jitter"), qs(latencyText(jitter)), qs(jitterNote(jitter)),
        Glossary::Term::jitter,
        jitter ? oneGauge(jitterGaugeFraction(*jitter), gradeColor(jitterGrade(*jitter)), 5) : std::function<QWidget*()> {} };

    if (wifi) {
        const double q = signalQuality(*wifi);
        const ConnectionGrade g = signalGrade(q);
        cards[3] = { "wifi", tint, wifi->networkName ? qs(*wifi->networkName) : QStringLiteral("Wi-Fi"),
            qs(connectionGradeWord(g)), rssiLine(*wifi) + QStringLiteral(" link"), Glossary::Term::signal,
            wifiFooter(q, gradeColor(g), 16, 8, qs(wifiDetailText(*wifi, true)), 10.5) };
    } else {
        // An exact, case-sensitive match on the interface name. It changes only the icon; the
        // texts come from the snapshot either way.
        const bool offline = snapshot.network.interfaceName == "Offline";
        cards[3] = { offline ? "wifi.slash" : "cable.connector", tint, QStringLiteral("Interface"),
            qs(snapshot.network.interfaceName), qs(snapshot.network.interfaceBSD), std::nullopt, {} };
    }
    return cards;
}

ConnectionCards::ConnectionCards(QWidget* parent)
    : QWidget(parent)
{
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto contents = connectionCardContents(Snapshot {});
    for (std::size_t i = 0; i < 4; ++i) {
        m_cards[i] = new StatCard(contents[i]);
        row->addWidget(m_cards[i], 1);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ConnectionCards::setSnapshot(const Snapshot& snapshot)
{
    auto contents = connectionCardContents(snapshot);
    // The cards stay in place and take new content, so a refresh doesn't rebuild the row.
    for (std::size_t i = 0; i < 4; ++i)
        m_cards[i]->setContent(std::move(contents[i]));
}

PanelConnectionContent panelConnectionContent(const Snapshot& snapshot)
{
    // Without a report every figure is absent.
    const NetworkQualityReport report = snapshot.quality.value_or(NetworkQualityReport {});
    const auto& [router, internet, wifi] = report;
    PanelConnectionContent content;
    const std::optional<double> latency = internet ? internet->latency : std::nullopt;
    // Left unset otherwise, which makes the panel drop its header chip.
    if (latency && std::isfinite(*latency))
        content.grade = latencyGrade(*latency);

    std::vector<std::optional<double>> newest;
    if (internet) {
        const auto& h = internet->history;
        // Keeps the last 30 entries: a history of 45 is copied from index 15 on. The size check
        // matters, as stepping back 30 from the end of a shorter vector would leave its range.
        newest.assign(h.size() > 30 ? h.end() - 30 : h.begin(), h.end());
    }
    // Unlike the card, the tile names the router only when its latency is present.
    content.tiles[0] = { QStringLiteral("Ping"), qs(latencyText(latency)),
        router && router->latency ? QStringLiteral("Router ") + qs(latencyText(router->latency))
                                  : QStringLiteral("To the internet"),
        [newest] { return new LatencyStrip(newest, 120, 12); } };

    // Three cases: a host that ignores pings gets a dash and no footer, a measured one its loss
    // and gauge, and a missing one a dash with a sliver of a gauge, filled to 0.02.
    if (internet && answersNoPings(*internet, snapshot.network)) {
        content.tiles[1] = { QStringLiteral("Loss"), Dash, QStringLiteral("Doesn't answer pings"), {} };
    } else if (internet) {
        content.tiles[1] = { QStringLiteral("Loss"), qs(lossText(internet->loss)),
            QStringLiteral("Last ") + QString::number(internet->sent) + QStringLiteral(" pings"),
            oneGauge(lossGaugeFraction(internet->loss), gradeColor(lossGrade(internet->loss)), 4) };
    } else {
        content.tiles[1] = { QStringLiteral("Loss"), Dash, QStringLiteral("Measuring\u2026"),
            oneGauge(0.02, Palette::good(), 4) };
    }

    const std::optional<double> jitter = usableJitter(internet);
    // Without a jitter value an empty gauge of the same height stands in, so the tile doesn't
    // change height when a value arrives.
    content.tiles[2] = { QStringLiteral("Jitter"), qs(latencyText(jitter)), qs(jitterNote(jitter)),
        jitter ? oneGauge(jitterGaugeFraction(*jitter), gradeColor(jitterGrade(*jitter)), 4)
               : oneGauge(0, Palette::good(), 4) };

    if (wifi) {
        const double q = signalQuality(*wifi);
        const ConnectionGrade g = signalGrade(q);
        content.tiles[3] = { QStringLiteral("Wi-Fi"), qs(connectionGradeWord(g)), rssiLine(*wifi),
            wifiFooter(q, gradeColor(g), 12, 6, qs(wifiDetailText(*wifi, false)), 9.5) };
    } else {
        content.tiles[3] = { QStringLiteral("Interface"), qs(snapshot.network.interfaceName),
            qs(snapshot.network.interfaceBSD), [] {
                // A clear bar as tall as the gauges, so the tile lines up with the Jitter tile.
                auto spacer = new QWidget;
                spacer->setFixedHeight(4);
                return spacer;
            } };
    }
    return content;
}

PanelConnection::PanelConnection(QWidget* parent)
    : QWidget(parent)
{
    auto column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    // Kept as a member because setSnapshot adds the chip to it later; the stretch pushes that chip
    // to the right edge.
    m_header = new QHBoxLayout;
    m_header->addWidget(new ToneLabel(QStringLiteral("Connection"), 11, QFont::Normal, Palette::secondaryText()));
    m_header->addStretch(1);
    column->addLayout(m_header);
    auto grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    for (std::size_t i = 0; i < 4; ++i) {
        Tile& tile = m_tiles[i];
        tile.box = new QWidget;
        tile.box->setAutoFillBackground(false);
        tile.box->setObjectName(QStringLiteral("tile"));
        auto stack = new QVBoxLayout(tile.box);
        stack->setContentsMargins(8, 8, 8, 8);
        stack->setSpacing(3);
        tile.title = new ToneLabel({}, 10, QFont::Normal, Palette::secondaryText());
        tile.value = new ToneLabel({}, 15, QFont::DemiBold);
        tile.value->setShrink(0.7);
        tile.value->setMonospacedDigits(true);
        tile.subtitle = new ToneLabel({}, 9.5, QFont::Normal, Palette::tertiaryText());
        stack->addWidget(tile.title);
        stack->addWidget(tile.value);
        stack->addWidget(tile.subtitle);
        stack->addSpacing(2);
        // This stretch must stay the last item: setSnapshot inserts the footer just before it.
        stack->addStretch(1);
        // Fills row by row: index 2 lands in row 1, column 0.
        grid->addWidget(tile.box, int(i / 2), int(i % 2));
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    // Comes last because it writes to the labels and layouts made above.
    setSnapshot(Snapshot {});
}

void PanelConnection::setSnapshot(const Snapshot& snapshot)
{
    PanelConnectionContent content = panelConnectionContent(snapshot);
    const QString chip = content.grade ? qs(connectionGradeWord(*content.grade)) : QString();
    // The chip is rebuilt only when its word changes. Deleting the widget also takes it out of the
    // header layout.
    if (chipText() != chip) {
        delete m_chip;
        m_chip = nullptr;
        if (content.grade) {
            m_chip = new Chip(chip, gradeColor(*content.grade));
            m_header->addWidget(m_chip);
        }
    }
    for (std::size_t i = 0; i < 4; ++i) {
        Tile& tile = m_tiles[i];
        ConnectionTileContent& c = content.tiles[i];
        tile.title->setShownText(c.title);
        tile.value->setShownText(c.value);
        tile.subtitle->setShownText(c.subtitle);
        tile.box->setAccessibleName(c.title + QLatin1Char(' ') + c.value + QLatin1Char(' ') + c.subtitle);
        // The cast relies on the constructor having given the box a QVBoxLayout.
        auto stack = static_cast<QVBoxLayout*>(tile.box->layout());
        if (tile.footer) {
            // Taken out of the layout at once so the insert position below is right, and hidden
            // because deleteLater keeps the widget alive until control returns to the event loop.
            stack->removeWidget(tile.footer);
            tile.footer->hide();
            tile.footer->deleteLater();
            tile.footer = nullptr;
        }
        if (c.footer) {
            tile.footer = c.footer();
            // With no footer the stack holds five items, so the new one goes in at index 4,
            // between the spacing and the stretch. The layout also gives the widget its parent,
            // and with it an owner.
            stack->insertWidget(stack->count() - 1, tile.footer);
        }
    }
}

QString PanelConnection::chipText() const
{
    return m_chip ? m_chip->text() : QString();
}

QString PanelConnection::tileValue(std::size_t index) const
{
    // The index isn't checked; it must be below 4.
    return m_tiles[index].value->fullText();
}

QString PanelConnection::tileSubtitle(std::size_t index) const
{
    return m_tiles[index].subtitle->fullText();
}

void PanelConnection::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::cardBackground().resolve(this));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    painter.setBrush(Palette::raisedBackground().resolve(this));
    // The boxes are direct children, so their geometry is already in this widget's coordinates.
    // Painting them here puts the backgrounds beneath the labels, which draw afterwards.
    for (const Tile& tile : m_tiles)
        painter.drawRoundedRect(QRectF(tile.box->geometry()), 8, 8);
}

} // namespace tarnel
