/*
 * Builds a small rig on disk for the mascot tests: one blank sprite sheet per clip and a JSON
 * manifest listing them, which TarnelRigClips::load then reads back from the same directory.
 */
#include "ui/mascot/TarnelTestRig.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarnel::test {

std::unique_ptr<TarnelRigClips> makeTestRig(const QTemporaryDir& dir, const std::vector<std::pair<std::string, int>>& clips,
    double walkCycle, double climbCycle)
{
    QJsonArray list;
    for (const auto& [name, frames] : clips) {
        // At least one column, so a clip listed with 0 frames still gets an 8×8 sheet while the
        // manifest keeps its count of 0. A clip of 8 frames gets a single row 64 pixels wide.
        const int columns = std::max(frames, 1);
        list.append(QJsonObject { { "name", QString::fromStdString(name) }, { "frames", frames }, { "columns", columns },
            { "frameSize", 8 }, { "loop", false } });
        QImage sheet(8 * columns, 8, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(Qt::transparent);
        sheet.save(dir.filePath(QStringLiteral("TarnelClip-%1.png").arg(QString::fromStdString(name))));
    }
    const QJsonObject manifest { { "frameSize", 8 }, { "walkCycleDistancePoints", walkCycle },
        { "climbCycleDistancePoints", climbCycle }, { "clips", list } };
    QFile file(dir.filePath("TarnelRig.json"));
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write(QJsonDocument(manifest).toJson());
    // The JSON may still sit in the file's buffer; closing flushes it to disk before the loader is
    // given the directory.
    file.close();
    return TarnelRigClips::load(dir.path());
}

std::vector<std::pair<std::string, int>> fullTestClips()
{
    return { { "idle", 1 }, { "walk", 8 }, { "walkIn", 3 }, { "climb", 6 }, { "climbIn", 3 }, { "slideStart", 3 },
        { "slide", 2 }, { "slideLand", 3 }, { "repairEnter", 3 }, { "repairStroke", 4 }, { "hammerEnter", 3 },
        { "hammerStroke", 4 }, { "glanceUp", 3 }, { "glanceDown", 3 }, { "lookAround", 4 }, { "blink", 3 },
        { "scan", 8 }, { "wave", 6 }, { "startle", 4 }, { "alarm", 4 }, { "napDown", 4 }, { "nap", 4 },
        { "napWake", 3 }, { "fall", 2 }, { "land", 4 }, { "dangle", 4 }, { "dangleLift", 3 } };
}

} // namespace tarnel::test
