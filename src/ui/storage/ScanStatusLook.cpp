/*
 * Separates reading the storage model from deciding what to show: the first of() copies the
 * model's state into plain facts, and the second turns those facts into texts and flags without
 * touching the model. scanBarShownFraction() then maps a fraction to the filled share of a bar.
 */
#include "ui/storage/ScanStatusLook.h"

#include "storage/StorageModel.h"

#include <QLocale>

#include <cmath>

namespace tarnel {

ScanStatusFacts ScanStatusFacts::of(const StorageModel& storage)
{
    ScanStatusFacts facts;
    facts.scanning = storage.scanning();
    facts.finishing = storage.scanFinishing();
    facts.waitingForSystem = storage.scanWaitingForSystem();
    facts.name = storage.scanningName();
    facts.visited = storage.visited();
    facts.fraction = storage.scanFraction();
    facts.remaining = storage.scanRemaining();
    facts.message = storage.removalMessage();
    return facts;
}

ScanStatusLook ScanStatusLook::of(const ScanStatusFacts& facts)
{
    ScanStatusLook look;
    // Set before the early return, so a removal message is shown without a scan too.
    if (facts.message)
        look.message = QString::fromStdString(*facts.message);
    look.name = QString::fromStdString(facts.name);
    if (!facts.scanning) {
        look.card = facts.finishing ? Card::cancelledRead : Card::none;
        return look;
    }
    look.card = Card::scanning;
    const QString count = QLocale().toString(qlonglong(facts.visited));
    if (facts.waitingForSystem)
        look.title = QStringLiteral("Waiting for Linux \u00b7 ") + count + QStringLiteral(" checked");
    else
        look.title = QStringLiteral("Scanning ") + QString::fromStdString(tarnel::title(*facts.scanning)).toLower()
            + QStringLiteral(" \u00b7 ") + count + QStringLiteral(" checked");
    look.stallWarning = facts.waitingForSystem;
    look.spinner = !facts.fraction;
    if (facts.fraction) {
        // The step's name decides the bar: it follows the fraction only in a step starting with
        // "Reading ", and is full in others, while the percentage shows the real fraction in both.
        const bool reading = facts.name.rfind("Reading ", 0) == 0;
        look.percent = QLocale().toString(qlonglong(std::lround(*facts.fraction * 100))) + QStringLiteral("%");
        look.timeLine = QString::fromStdString(scanRemainingText(facts.remaining, !reading));
        look.bar = reading ? *facts.fraction : 1.0;
    }
    return look;
}

double scanBarShownFraction(double fraction)
{
    // Tested first because std::max would pass a NaN through.
    if (std::isnan(fraction) || fraction >= 1)
        return 1;
    return std::max(fraction, 0.02);
}

} // namespace tarnel
