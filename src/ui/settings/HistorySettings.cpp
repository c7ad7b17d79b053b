/*
 * Shows how much history is recorded and lets the user erase it, above a row with the sound and
 * about cards. The history card is painted only from m_shown. Showing the page or erasing starts a
 * job through run(), which reads the store, in the background if the context offers that, and
 * posts the result to the application's thread; show() then replaces m_shown and refreshes. A
 * generation number ties each result to its request, so an overtaken one is dropped.
 */
#include "app/AppModel.h"
#include "model/Preferences.h"
#include "ui/settings/HistorySettings.h"

#include "model/Format.h"
#include "sampling/HistoryStore.h"
#include "ui/kit/DateTexts.h"
#include "ui/kit/Divider.h"
#include "ui/kit/FilledButton.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/settings/SettingsAboutCard.h"
#include "ui/settings/SettingsCard.h"
#include "ui/settings/SettingsContext.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPictures.h"
#include "ui/settings/SettingsSoundCard.h"

#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnel {

using namespace settings;

HistorySettings::HistorySettings(SettingsContext& context, QWidget* parent)
    : SettingsPage(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("settings-history"));
    confirmErase = [this] {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Clear 30 days of history?"),
            QStringLiteral("Clear 30 days of history?"), QMessageBox::Cancel, this);
        box.setInformativeText(QStringLiteral("Charts for past days start over. This can't be undone."));
        QPushButton* clear = box.addButton(QStringLiteral("Clear History"), QMessageBox::DestructiveRole);
        // Pressing Return picks Cancel, so erasing takes a deliberate choice.
        box.setDefaultButton(QMessageBox::Cancel);
        box.exec();
        // True only for the Clear History button itself. Cancel, Escape or closing the box leaves
        // a different button or none, and nothing is erased.
        return box.clickedButton() == clear;
    };

    auto* card = new SettingsCard(QStringLiteral("History"), "clock.arrow.circlepath", Palette::memory());
    card->setAccessory(noteLabel(QStringLiteral("Kept for 30 days")));
    auto* days = new KitLabel(QStringLiteral("0"), 28, QFont::DemiBold);
    QFont digits = days->font();
    days->setFont(digits);
    auto* daysWord = new KitLabel(QStringLiteral("days recorded"), 13, QFont::Medium, Palette::secondaryText());
    auto* since = new KitLabel(QString(), 11.5, QFont::Normal, Palette::secondaryText());
    auto* headline = new QWidget;
    auto* headlineLayout = new QHBoxLayout(headline);
    headlineLayout->setContentsMargins(0, 0, 0, 0);
    headlineLayout->setSpacing(6);
    headlineLayout->addWidget(days, 0, Qt::AlignBaseline);
    headlineLayout->addWidget(daysWord, 0, Qt::AlignBaseline);
    headlineLayout->addStretch(1);
    headlineLayout->addWidget(since, 0, Qt::AlignBaseline);

    auto* strip = new SettingsDayStrip(Palette::memory());
    strip->setFixedHeight(int(textScaled(44)));
    // Going back 29 days and counting today makes 30, the same span as the coverage: on 30 June
    // the strip starts at 1 June.
    const QDate first = QDate::currentDate().addDays(-29);
    auto* from = new KitLabel(first.isValid() ? QLocale().toString(first, QStringLiteral("d MMM")) : QString(), 10.5,
        QFont::Normal, Palette::tertiaryText());
    auto* today = new KitLabel(QStringLiteral("Today"), 10.5, QFont::Normal, Palette::tertiaryText());
    auto* stripGroup = vbox({ strip, hbox({ from, stretch(), today }, 0) }, 5);

    auto* divider = makeDivider();
    auto* driveSymbol = new QLabel;
    auto* size = new KitLabel(QString(), 11.5, QFont::Normal, Palette::secondaryText());
    auto* clear = new FilledButton(QStringLiteral("Clear History…"), Palette::hot(), true, true);
    clear->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(clear, &QAbstractButton::clicked, this, [this] {
        if (confirmErase && confirmErase())
            erase();
    });
    auto* bottom = hbox({ hbox({ driveSymbol, size }, 4, Qt::AlignVCenter), stretch(), clear }, 18, Qt::AlignVCenter);
    auto* error = wrappedNote(QString(), Palette::poor());
    error->hide();
    // Why nothing (or a new file) is being recorded: the store only says it on stderr otherwise.
    auto* notice = wrappedNote(QString(), Palette::poor());
    notice->setObjectName(QStringLiteral("history-status"));
    notice->hide();

    card->content()->addWidget(notice);
    card->content()->addWidget(headline);
    card->content()->addWidget(stripGroup);
    card->content()->addWidget(divider);
    card->content()->addWidget(bottom);
    card->content()->addWidget(error);
    addCard(card);

    auto* sound = new SettingsSoundCard(context.model, context.preferences);
    auto* about = new SettingsAboutCard(context.preferences, context.updater);
    addCard(settingsEqualRow({ sound, about }, 12));
    addRefresher([sound, about] {
        sound->refresh();
        about->refresh();
    });
    // Volumes change in the sound controls while this page is on screen: the card reads the
    // stored ones again with each sample and each change of the playing apps.
    const auto refreshSound = [this, sound] {
        // Samples keep coming while the page is hidden; they cause no work then.
        if (isVisible())
            sound->refresh();
    };
    keep(context.model.snapshotChanged().connect(refreshSound));
    keep(context.model.audioAppsChanged().connect(refreshSound));

    // Reads m_shown through this on each run, so it sees every result that show() has stored
    // since.
    addRefresher([=, this] {
        const int recorded = m_shown.daysRecorded();
        days->setText(QString::number(recorded));
        daysWord->setText(recorded == 1 ? QStringLiteral("day recorded") : QStringLiteral("days recorded"));
        since->setVisible(m_shown.oldest.has_value());
        if (m_shown.oldest)
            since->setText(QStringLiteral("Since ") + abbreviatedDateTimeText(*m_shown.oldest));
        strip->setCoverage(m_shown.coverage);
        stripGroup->setAccessibleName(QStringLiteral("%1 of the last 30 days recorded").arg(recorded));
        // Drawn again at each refresh, because the resolved colour, the text scale and the
        // screen's pixel ratio can all have changed since the last one.
        driveSymbol->setPixmap(Symbols::pixmap("internaldrive", Palette::secondaryText().resolve(driveSymbol),
            textScaled(9.5), driveSymbol->devicePixelRatioF()));
        size->setText(QString::fromStdString(bytesText(double(m_shown.size), true)) + QStringLiteral(" on disk"));
        error->setText(m_shown.error ? QString::fromStdString(*m_shown.error) : QString());
        error->setVisible(m_shown.error.has_value());
        // A path in the note is shown as the file system's bytes decode.
        notice->setText(m_shown.notice ? QFile::decodeName(QByteArray::fromStdString(*m_shown.notice)) : QString());
        notice->setVisible(m_shown.notice.has_value());
        // Without a store erase() would return without doing anything, so the button is disabled.
        clear->setEnabled(m_context.history != nullptr);
    });
}

// Each showing starts a new reading. Its result is queued, so the page first appears with the
// previous values, or with the empty defaults the first time.
void HistorySettings::showEvent(QShowEvent* event)
{
    load();
    SettingsPage::showEvent(event);
}

void HistorySettings::load()
{
    HistoryStore* store = m_context.history;
    if (!store)
        return;
    // The job holds the store and not the page, since it may still be running when the page is
    // gone. The store must therefore outlive the job.
    run([store] { return HistoryCoverage::read(*store, QDateTime::currentDateTime()); });
}

void HistorySettings::erase()
{
    HistoryStore* store = m_context.history;
    if (!store)
        return;
    // Shown at once as empty; what the file holds afterwards comes with the reading below.
    m_shown.coverage.assign(30, 0.0);
    // Size and notice keep their old values until the new reading arrives.
    m_shown.oldest.reset();
    refresh();
    run([store] {
        // Clearing comes before reading, so the result shows what the file really holds, even
        // after a failure. The failure is added afterwards because read() leaves error unset; for
        // the same reason the next plain load removes the message.
        auto failure = store->clear();
        HistoryCoverage after = HistoryCoverage::read(*store, QDateTime::currentDateTime());
        after.error = std::move(failure);
        return after;
    });
}

void HistorySettings::run(std::function<HistoryCoverage()> work)
{
    // A newer request makes older results stale but doesn't stop their work: an erase already
    // handed over still runs.
    const uint64_t generation = ++m_generation;
    // The guarded pointer turns null when the page is destroyed. It is tested only inside the
    // queued call, on the thread where widgets live, and not on the worker.
    QPointer<HistorySettings> self(this);
    auto job = [self, generation, work = std::move(work)] {
        HistoryCoverage result = work();
        // Posted to the application object, which is still there when the page has been closed
        // meanwhile. The lambda is mutable so that the result can be moved out of it.
        QMetaObject::invokeMethod(qApp, [self, generation, result = std::move(result)]() mutable {
            // A later load or an erase has overtaken this reading.
            if (!self || self->m_generation != generation)
                return;
            self->show(std::move(result));
        }, Qt::QueuedConnection);
    };
    // Without a background runner the work blocks right here, yet its result still arrives through
    // the event queue, so callers see the same order either way.
    if (m_context.background)
        m_context.background(std::move(job));
    else
        job();
}

void HistorySettings::show(HistoryCoverage result)
{
    m_shown = std::move(result);
    refresh();
    // Sent after the refresh, so receivers find the widgets already showing the new values.
    emit updated();
}

} // namespace tarnel
