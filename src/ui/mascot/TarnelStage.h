#pragma once

#include "base/Signal.h"
#include "model/Pane.h"
#include "ui/kit/TarnelSurfaces.h"
#include "ui/mascot/TarnelSpriteView.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace tarnel {

class AppModel;
class Preferences;
class TarnelSpriteView;

// The mascot's stage over the main window's content: while the overview is shown and the
// "animatedTarnel" setting is on, it keeps a sprite view alive as a child of the content, turns the
// cards' published bounds into surfaces weighed by their pane's attention, decides whether the
// mascot may move, and hands all of it to the sprite view on every layout change, scroll and
// snapshot. Otherwise no sprite view exists.
class TarnelStage : public QObject {
    Q_OBJECT

public:
    struct Environment {
        std::function<bool()> reduceMotion; // empty: the desktop's setting
        std::optional<uint64_t> seed;       // the mascot's random seed (tests)
        std::function<double()> clock;      // steady seconds (tests)
    };

    TarnelStage(AppModel& model, Preferences& preferences, QWidget* content, Environment environment = {});
    ~TarnelStage() override;

    // The sprite view while the stage is present, else null.
    TarnelSpriteView* spriteView() const { return m_sprite; }
    // Re-evaluates now, reading the cards again (the stage also does so by itself a moment after
    // each change, reading them only after they moved, came, went or changed their figures' places).
    void evaluate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A new sample or verdict: the cards' surfaces stay, their weights may not.
    void scheduleReweighing();
    // Something moved or changed its size: the same widgets are read at their new places.
    void scheduleRemeasuring();
    // Widgets came, went, showed or hid: which ones to read is found again.
    void scheduleEvaluation();
    void evaluateScheduled();
    void readSurfaces();
    void watchWidgets(const std::vector<TarnelSurfaceAnchor>& anchors);
    bool reduceMotion() const;

    AppModel& m_model;
    Preferences& m_preferences;
    QPointer<QWidget> m_content;
    Environment m_env;
    QPointer<TarnelSpriteView> m_sprite;
    QTimer m_pending;
    bool m_loading = false;
    // What the cards publish, their surfaces as last read before weighing, and whether
    // something moved, or came or went, since.
    bool m_layoutChanged = true;
    bool m_anchorsChanged = true;
    std::vector<TarnelSurfaceAnchor> m_anchors;
    std::vector<TarnelSurface> m_surfaces;
    std::vector<std::optional<Pane>> m_panes;
    std::vector<QPointer<QWidget>> m_watched;
    QPointer<QObject> m_windowWatched;
    std::vector<Connection> m_connections;
};

} // namespace tarnel
