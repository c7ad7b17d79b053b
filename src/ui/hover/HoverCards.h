#pragma once

#include "ui/hover/HoverCardContent.h"
#include "ui/hover/HoverDetailsCenter.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tarnel {

class AppModel;
class Connection;
class HoverCardView;

// The subject of a row's card: the identity the card follows, and the row's copy as fallback.
struct AppHoverSubject {
    AppUsage app;
};
struct ProcessHoverSubject {
    int32_t pid = 0;
    std::string name;
    std::optional<ProcessUsage> fallback;
    std::optional<std::string> appID;
    std::optional<Project> project;
};
struct ProjectHoverSubject {
    Project project;
};
using HoverSubject = std::variant<AppHoverSubject, ProcessHoverSubject, ProjectHoverSubject>;

// The spec of a subject's card from the model's latest sample; `facts` and `started` as known.
HoverCardSpec hoverCardSpec(const HoverSubject& subject, AppModel& model, const std::optional<HoverBundleFacts>& facts,
    const std::optional<Date>& started);

// A card that follows the model: rebuilt with every published sample, with the app's facts once
// they are read. Its buttons go through HoverAction::trigger.
class HoverCard : public QWidget {
    Q_OBJECT
public:
    HoverCard(HoverSubject subject, AppModel& model, QWidget* parent = nullptr);
    ~HoverCard() override;
    const HoverCardSpec& spec() const { return m_spec; }
    // Plain text of the card, for the clipboard.
    QString plainText() const;

private:
    void refresh();
    // An app's origin is read for the path the card shows, which follows the live first
    // process: one process's facts on one card.
    void followFacts();

    HoverSubject m_subject;
    AppModel& m_model;
    std::optional<std::string> m_factsPath; // the path m_facts are (or are being read) for
    std::optional<HoverBundleFacts> m_facts;
    std::optional<Date> m_started;
    HoverCardSpec m_spec;
    HoverCardView* m_view = nullptr;
    std::unique_ptr<Connection> m_connection;
    std::shared_ptr<bool> m_lifetime = std::make_shared<bool>(true);
};

// Makes a row's name widget a source of hover cards. Resting the pointer on it opens the card
// beside it (timed by the shared controller); the help text, plain (it is escaped here), is its
// tooltip while no card shows.
// The source belongs to the widget; setSubject replaces the row's copy when the row updates.
class HoverSource : public QObject {
    Q_OBJECT
public:
    HoverSource(QWidget* name, AppModel& model, HoverSubject subject, QString help = {},
        HoverDetailsCenter& center = HoverDetailsCenter::shared());
    ~HoverSource() override;
    void setSubject(HoverSubject subject) { m_subject = std::move(subject); }
    void setHelp(QString help) { m_help = std::move(help); }
    const HoverAnchorPtr& anchor() const { return m_anchor; }
    QWidget* cardWindow() const { return m_window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void present();

    QPointer<QWidget> m_name;
    AppModel& m_model;
    HoverSubject m_subject;
    QString m_help;
    HoverDetailsCenter& m_center;
    HoverAnchorPtr m_anchor = std::make_shared<HoverAnchor>();
    QPointer<QWidget> m_window;
};

// The one call a row makes: `name` shows the subject's card on hover.
// Where a card of this size goes beside its anchor (the shown text of a name): to its right, or
// to its left when the right has no room, inside the available area. `cover` is a window the card
// must not lie under (an always-on-top popup such as the panel): the card then goes beside that
// window instead, on the side with room. `arrowLeft` says on which side the arrow points back.
struct HoverCardPlace {
    QPoint topLeft;
    bool arrowLeft = true;
    bool operator==(const HoverCardPlace&) const = default;
};
HoverCardPlace hoverCardPlacement(QRect anchor, QSize size, QRect area, std::optional<QRect> cover);

HoverSource* attachHoverCard(QWidget* name, AppModel& model, HoverSubject subject, QString help = {});

} // namespace tarnel
