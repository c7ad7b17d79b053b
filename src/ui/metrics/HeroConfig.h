#pragma once

#include "sampling/BatteryHistory.h"
#include "app/HistoryFigures.h"
#include "app/LiveSeries.h"
#include "model/Date.h"
#include "model/Glossary.h"
#include "model/Metric.h"
#include "model/Snapshot.h"
#include "sampling/HistoryStore.h"
#include "ui/kit/DynamicColor.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnel {

class AppModel;
class Preferences;

// Everything the hero card of a metric's page shows, computed in one place from the current
// state: the caption and big figure, an optional badge and gauge, the label/value rows, and
// which live series and history columns the chart draws and how it writes a value. A plain
// value: the history load hands a copy to a worker, which reads only `column`,
// `secondaryColumn` and `scale`.
struct HeroConfig {
    struct Chip {
        QString text;
        DynamicColor color { 0, 0 };
        std::optional<std::string> symbol;
    };

    QString caption;
    QString value;
    QString unit;
    std::optional<Chip> chip;
    std::optional<std::vector<std::pair<double, DynamicColor>>> gauge;
    std::optional<DynamicColor> gaugeTrack;
    std::optional<QString> gaugeNote;
    std::vector<std::pair<QString, QString>> rows;
    std::map<QString, Glossary::Term> terms;
    std::optional<Glossary::Term> chipTerm;
    LiveKey liveKey = LiveKey::cpu;
    std::optional<LiveKey> secondaryKey;
    HistoryStore::Column column = HistoryStore::Column::cpu;
    std::optional<HistoryStore::Column> secondaryColumn;
    std::optional<double> maxValue;
    std::optional<std::pair<QString, QString>> legend;
    std::function<QString(double)> format;
    std::function<double(double)> scale;

    // What one configuration is made from.
    struct Inputs {
        Snapshot snapshot;
        HistoryFigures figures;
        bool bits = false;
        Date now {};
        // The live whole-machine power and the battery history's usual use, for the battery.
        std::vector<SeriesPoint> livePower;
        std::optional<BatteryHistory::Usual> usual;
    };

    static HeroConfig make(Metric metric, const Inputs& inputs);
    // From the model's current state and the settings (may start a refresh of the battery history).
    static HeroConfig make(Metric metric, AppModel& model, const Preferences& preferences);

private:
    // The inputs with the sample given apart; the inputs' own is not read.
    static HeroConfig make(Metric metric, const Inputs& inputs, const Snapshot& snapshot);
};

// The value formats of a chart: a fraction or a percent value as a whole percent, bytes, rates
// (network ones in bits when chosen) and watts. Each writes "—" for a value that is not a number.
namespace HeroFormat {
QString fractionPercent(double value);
QString percentValue(double value);
QString bytes(double value);
QString rate(double value, bool bits);
QString watts(double value);
} // namespace HeroFormat

} // namespace tarnel
