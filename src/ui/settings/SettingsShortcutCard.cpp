/*
 * Builds the card for two system-wide shortcuts, each a switch with a modifier box and a letter
 * box, and keeps it in step with Preferences. Data takes two separate paths: a click or a choice
 * goes straight to a Preferences setter, while refresh() reads the stored values back into the
 * widgets. No input handler here calls refresh(); it runs at the end of construction, on each
 * message change from the hot-key object, and whenever the card's owner calls it. The session kind
 * in the context decides whether the controls are usable and which note stands on top.
 */
#include "app/GlobalHotKey.h"
#include "model/Preferences.h"
#include "ui/settings/SettingsShortcutCard.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/WheelGuard.h"
#include "ui/settings/SettingsLabels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tarnel {

namespace {

// Selects by stored value, not by title. The variant type is the same qlonglong that choiceBox()
// stores, so findData() can match it: 2304 finds "Ctrl+Alt" at index 0, and an unknown mask gives
// -1, which clears the box.
void selectData(QComboBox* box, int64_t value)
{
    const QSignalBlocker blocker(box);
    // A stored value that is none of the choices selects nothing and stays stored.
    box->setCurrentIndex(box->findData(QVariant::fromValue<qlonglong>(value)));
}

// The box is made without a parent, so the caller must place it where a parent widget takes
// ownership.
QComboBox* choiceBox(const QString& label, const std::vector<std::pair<QString, int64_t>>& choices, int width)
{
    auto* box = new QComboBox;
    // The label is not drawn beside the box; it only names the box for assistive technology.
    box->setAccessibleName(label);
    for (const auto& [title, value] : choices)
        box->addItem(title, QVariant::fromValue<qlonglong>(value));
    box->setFixedWidth(width);
    box->setFont(kitFont(textScaled(12)));
    // The settings page scrolls: a wheel turned over it changes no shortcut on the way.
    guardWheel(box);
    return box;
}

} // namespace

// The codes do not follow the alphabet (B is 11, C is 8), so a letter has to be looked up, not
// computed. They are the values kept in the preferences: changing one would make a stored choice
// show another letter or none.
const std::vector<std::pair<QString, int64_t>>& SettingsShortcutCard::keys()
{
    static const std::vector<std::pair<QString, int64_t>> table {
        { "A", 0 }, { "B", 11 }, { "C", 8 }, { "D", 2 }, { "E", 14 }, { "F", 3 }, { "G", 5 }, { "H", 4 },
        { "I", 34 }, { "J", 38 }, { "K", 40 }, { "L", 37 }, { "M", 46 }, { "N", 45 }, { "O", 31 }, { "P", 35 },
        { "Q", 12 }, { "R", 15 }, { "S", 1 }, { "T", 17 }, { "U", 32 }, { "V", 9 }, { "W", 13 }, { "X", 7 },
        { "Y", 16 }, { "Z", 6 },
    };
    return table;
}

// Each mask is a plain sum of the bits below: 2304 is 256 + 2048, and 2816 is 256 + 2048 + 512.
// All choices hold Ctrl and at least one further modifier.
const std::vector<std::pair<QString, int64_t>>& SettingsShortcutCard::modifierChoices()
{
    // Stored as the original masks (command 256, shift 512, option 2048, control 4096), which
    // the key grab reads as Ctrl, Shift, Alt and Super.
    static const std::vector<std::pair<QString, int64_t>> table {
        { QStringLiteral("Ctrl+Alt"), 2304 },
        { QStringLiteral("Ctrl+Super"), 4352 },
        { QStringLiteral("Ctrl+Alt+Super"), 6400 },
        { QStringLiteral("Ctrl+Alt+Shift"), 2816 },
    };
    return table;
}

// The rows are built from the boxes, so the header must keep declaring the boxes before the rows:
// C++ initialises members in declaration order, whatever order is written here.
SettingsShortcutCard::SettingsShortcutCard(SettingsContext& context, QWidget* parent)
    : SettingsCard(QStringLiteral("Keyboard Shortcuts"), "command", Palette::memory(), parent)
    , m_context(context)
    , m_panelSwitch(new QCheckBox(QStringLiteral("Open dropdown from any app")))
    , m_panelModifiers(choiceBox(QStringLiteral("Modifiers"), modifierChoices(), 130))
    , m_panelKey(choiceBox(QStringLiteral("Key"), keys(), 80))
    , m_windowSwitch(new QCheckBox(QStringLiteral("Open window from any app")))
    , m_windowModifiers(choiceBox(QStringLiteral("Modifiers"), modifierChoices(), 130))
    , m_windowKey(choiceBox(QStringLiteral("Key"), keys(), 80))
    , m_panelRow(settings::hbox({ m_panelModifiers, m_panelKey, settings::stretch() }, 6, Qt::AlignVCenter))
    , m_windowRow(settings::hbox({ m_windowModifiers, m_windowKey, settings::stretch() }, 6, Qt::AlignVCenter))
    , m_message(settings::wrappedNote(QString(), Palette::hot()))
    , m_session(settings::wrappedNote(QString()))
{
    // The handlers below capture this reference and m_context is a reference too, so the context
    // and its preferences must outlive the card.
    Preferences& preferences = context.preferences;
    for (QCheckBox* box : { m_panelSwitch, m_windowSwitch })
        box->setFont(kitFont(textScaled(13)));
    content()->setSpacing(12);
    content()->addWidget(m_session);
    content()->addWidget(m_panelSwitch);
    content()->addWidget(m_panelRow);
    content()->addWidget(m_windowSwitch);
    content()->addWidget(m_windowRow);
    content()->addWidget(m_message);
    content()->addWidget(settings::wrappedNote(QStringLiteral(
        "In the dropdown: Tab and Shift-Tab or Left and Right switch tabs, Ctrl+1–Ctrl+0 jump to a tab, Up and Down "
        "move between rows, tiles and buttons, Return or Space opens the one in focus, and Esc closes it. "
        "Tarnel's D-Bus interface also has Get Reading, Busiest App, Open Tarnel and Show Dropdown actions.")));

    // Qt emits clicked for a user's action but not for setChecked(), so refresh() can set the
    // switches without writing the values back.
    connect(m_panelSwitch, &QCheckBox::clicked, this, [&preferences](bool on) { preferences.setGlobalShortcut(on); });
    connect(m_windowSwitch, &QCheckBox::clicked, this, [&preferences](bool on) { preferences.setWindowShortcut(on); });
    // Like clicked, activated comes only from a user's choice. What is stored is the item's data,
    // not its index: picking "Ctrl+Super" at index 1 stores 4352. The box is also the connection's
    // context, so the handler goes when the box does.
    const auto chosen = [](QComboBox* box, std::function<void(int64_t)> store) {
        QObject::connect(box, &QComboBox::activated, box, [box, store](int index) {
            store(box->itemData(index).toLongLong());
        });
    };
    chosen(m_panelModifiers, [&preferences](int64_t v) { preferences.setPanelShortcutModifiers(v); });
    chosen(m_panelKey, [&preferences](int64_t v) { preferences.setPanelShortcutKey(v); });
    chosen(m_windowModifiers, [&preferences](int64_t v) { preferences.setWindowShortcutModifiers(v); });
    chosen(m_windowKey, [&preferences](int64_t v) { preferences.setWindowShortcutKey(v); });
    // The hot-key object may be null; the card then works without conflict messages.
    if (context.hotKeys)
        connect(context.hotKeys, &GlobalHotKey::messageChanged, this, &SettingsShortcutCard::refresh);
    refresh();
}

// isVisibleTo() asks whether the label would show if the card did, so the answer is right even
// while the card itself is not on screen.
QString SettingsShortcutCard::message() const
{
    return m_message->isVisibleTo(this) ? m_message->fullText() : QString();
}

// Visibility decides here, not the text, because refresh() hides the note for an X11 session
// without clearing it.
QString SettingsShortcutCard::sessionNote() const
{
    return m_session->isVisibleTo(this) ? m_session->fullText() : QString();
}

void SettingsShortcutCard::refresh()
{
    const Preferences& preferences = m_context.preferences;
    const bool usable = m_context.shortcuts != ShortcutSession::none;
    {
        // setChecked() emits toggled when the state changes; the blockers keep loading stored
        // values from looking like a switch being flipped.
        const QSignalBlocker a(m_panelSwitch);
        const QSignalBlocker b(m_windowSwitch);
        m_panelSwitch->setChecked(preferences.globalShortcut());
        m_windowSwitch->setChecked(preferences.windowShortcut());
    }
    m_panelSwitch->setEnabled(usable);
    m_windowSwitch->setEnabled(usable);
    selectData(m_panelModifiers, preferences.panelShortcutModifiers());
    selectData(m_panelKey, preferences.panelShortcutKey());
    selectData(m_windowModifiers, preferences.windowShortcutModifiers());
    selectData(m_windowKey, preferences.windowShortcutKey());
    // A row needs both a usable session and its own switch on. Its boxes are filled either way, so
    // a switched-off shortcut still shows its stored combination, greyed.
    m_panelRow->setEnabled(usable && preferences.globalShortcut());
    m_windowRow->setEnabled(usable && preferences.windowShortcut());

    switch (m_context.shortcuts) {
    case ShortcutSession::x11:
        m_session->hide();
        break;
    case ShortcutSession::portal:
        m_session->setText(QStringLiteral("Wayland lets no program grab keys for itself. The desktop's shortcut "
                                          "service takes these instead: it may ask you to confirm them and may "
                                          "choose other keys."));
        m_session->show();
        break;
    case ShortcutSession::none:
        m_session->setText(QStringLiteral("Wayland lets no program grab keys for itself, and this desktop offers no "
                                          "shortcut service, so global shortcuts can't be used here."));
        m_session->show();
        break;
    }
    // An empty optional hides the label, so a message that has been resolved leaves no gap with
    // old text behind.
    std::optional<QString> message;
    if (m_context.hotKeys)
        message = m_context.hotKeys->message();
    m_message->setText(message.value_or(QString()));
    m_message->setVisible(message.has_value());
}

} // namespace tarnel
