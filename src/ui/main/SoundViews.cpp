/*
 * Shows per-app volumes and the default output and input devices, and sends the user's changes
 * back to the model or to PulseAudio. SoundCard matches VolumeRow widgets to the model's apps by
 * id; each SoundDeviceCard copies the server's state into its members in refresh and draws them in
 * showState. Values flow both ways through the same sliders, so code that sets a slider blocks its
 * signals, otherwise showing a volume would also send it. A drag is marked while it lasts, and
 * updates from outside leave the slider alone until it ends.
 */
#include "app/AppModel.h"
#include "ui/main/SoundViews.h"

#include "platform/PulseAudio.h"
#include "ui/kit/AppIconView.h"
#include "ui/kit/Card.h"
#include "ui/kit/CardHeader.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SnapshotScroll.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/WheelGuard.h"
#include "ui/main/OverviewCards.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

// The server's connection is made but the server is not there (stopped, or never started).
bool soundServerDown(AppModel& model)
{
    // With no PulseAudio object at all the answer is false, so the callers fall back to their
    // ordinary texts.
    PulseAudio* sound = model.sound();
    return sound && !sound->state().connected;
}

QString roundedPercent(double value)
{
    // Halves away from zero, as std::round does.
    const double percent = std::round(value * 100);
    // NaN and infinity become 0%, as casting them to an integer is undefined. 0.125 gives 12.5,
    // which rounds to 13%.
    return QString::number(std::isfinite(percent) ? static_cast<qint64>(percent) : 0) + QLatin1Char('%');
}

// Stores the connection behind shared_ptr<void>, which still runs Connection's own destructor when
// the list is cleared.
void keep(std::vector<std::shared_ptr<void>>& connections, Connection connection)
{
    connections.push_back(std::make_shared<Connection>(std::move(connection)));
}

// The steps are fractions of the range: with 1000 positions an arrow key moves 10, or 1%, and a
// page step 100, or 10%. Integer division makes the single step 0 for a range under 100.
QSlider* continuousSlider(int steps)
{
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, steps);
    slider->setSingleStep(steps / 100);
    slider->setPageStep(steps / 10);
    slider->setAttribute(Qt::WA_MacSmallSize);
    guardWheel(slider);
    return slider;
}

} // namespace

// ---- VolumeRow ----

VolumeRow::VolumeRow(AppModel& model, AudioApp app, QWidget* parent)
    : QWidget(parent), m_model(model), m_app(std::move(app))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_icon = new AppIconView(m_app.bundlePath, AppIdentity::Kind::app, 20);
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_name = new KitLabel(QString::fromStdString(m_app.name), 12);
    m_name->setElided(true);
    m_name->setToolTip(QString::fromStdString(m_app.name).toHtmlEscaped());
    // A column of its own keeps the name at its width whatever the label asks for.
    auto* nameBox = new QWidget;
    holdScaledWidth(nameBox, 84);
    plainColumn(nameBox, 0)->addWidget(m_name);
    layout->addWidget(nameBox);
    m_slider = continuousSlider(SliderSteps);
    m_slider->setAccessibleName(QString::fromStdString(m_app.name));
    layout->addWidget(m_slider, 1);
    m_percent = new KitLabel(QString(), 10.5, QFont::Normal, Palette::secondaryText());
    m_percent->setFont(kitFont(scaledPoints(10.5)));
    holdScaledWidth(m_percent, 34);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_percent->setToolTip(QStringLiteral("Double-click to reset to 100%"));
    // The label has no double-click signal of its own, so the row watches its events in
    // eventFilter.
    m_percent->installEventFilter(this);
    layout->addWidget(m_percent);

    connect(m_slider, &QSlider::sliderPressed, this, &VolumeRow::beginEditing);
    connect(m_slider, &QSlider::sliderReleased, this, &VolumeRow::endEditing);
    // valueChanged covers drags, keys and wheel steps alike, while the two signals above come only
    // with a drag.
    connect(m_slider, &QSlider::valueChanged, this, &VolumeRow::userMoved);
    showValue(m_app.volume);
}

VolumeRow::~VolumeRow()
{
    // A drag cut short by the row's removal leaves no app marked as being dragged.
    auto editing = m_model.editingAudioApps();
    // Written back only if this app was marked, so removing an idle row does not touch the model.
    if (editing.erase(m_app.id))
        m_model.setEditingAudioApps(std::move(editing));
}

QString VolumeRow::percentText(double value)
{
    return roundedPercent(value);
}

// Puts a value on screen without sending it: the blocker keeps setValue from reaching userMoved.
// The slider stops at 1.5 but the label does not: 1.7 puts the slider at 1500 and shows 170%.
void VolumeRow::showValue(double value)
{
    m_value = value;
    const QSignalBlocker blocker(m_slider);
    m_slider->setValue(static_cast<int>(std::lround(std::clamp(value, 0.0, 1.5) * 1000)));
    m_percent->setText(percentText(value));
}

// Takes fresh data for the same app; SoundCard pairs rows and apps by id.
void VolumeRow::setApp(AudioApp app)
{
    // Compared before m_app is overwritten. During a drag the new volume is stored but not shown,
    // so the handle stays under the pointer.
    const bool follow = !m_editing && app.volume != m_app.volume;
    m_app = std::move(app);
    if (m_name->fullText() != QString::fromStdString(m_app.name))
        m_name->setText(QString::fromStdString(m_app.name));
    if (follow)
        showValue(m_app.volume);
}

// The set of dragged apps belongs to the model and is shared by the rows, so it is copied, changed
// by one id and written back, which keeps the marks of the others.
void VolumeRow::beginEditing()
{
    m_editing = true;
    auto editing = m_model.editingAudioApps();
    editing.insert(m_app.id);
    m_model.setEditingAudioApps(std::move(editing));
}

// Removes the mark first and then sends the volume once more, so the drag's last value goes out
// when the app no longer counts as being dragged.
void VolumeRow::endEditing()
{
    m_editing = false;
    auto editing = m_model.editingAudioApps();
    editing.erase(m_app.id);
    m_model.setEditingAudioApps(std::move(editing));
    m_model.setVolume(m_app.id, static_cast<float>(m_value));
}

void VolumeRow::userMoved(int position)
{
    // The reverse of showValue's scaling: position 750 is 0.75 and shows 75%.
    m_value = position / 1000.0;
    m_percent->setText(percentText(m_value));
    // A drag follows the pointer; a key or wheel step is a change of its own.
    m_model.setVolume(m_app.id, static_cast<float>(m_value));
}

void VolumeRow::reset()
{
    // showValue sends nothing, so the model has to be told separately.
    showValue(1.0);
    m_model.setVolume(m_app.id, 1.0f);
}

bool VolumeRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_percent && event->type() == QEvent::MouseButtonDblClick) {
        reset();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- SoundCard ----

SoundCard::SoundCard(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    auto* inner = new QWidget;
    auto* layout = plainColumn(inner, 10);
    layout->addWidget(new CardHeader(QStringLiteral("Volume per App"), "speaker.wave.2.fill", Palette::accent(), false));
    m_nothing = new KitLabel(QStringLiteral("Nothing is playing."), 11.5, QFont::Normal, Palette::secondaryText());
    m_nothing->setWordWrap(true);
    layout->addWidget(m_nothing);
    auto* rows = new QWidget;
    m_rows = plainColumn(rows, 10);
    layout->addWidget(rows);
    m_message = new KitLabel(QString(), 10.5, QFont::Normal, Palette::hot());
    m_message->setWordWrap(true);
    layout->addWidget(m_message);
    layout->addStretch(1);
    plainColumn(this, 0)->addWidget(new Card(14, Pane::sound, inner));

    keep(m_connections, model.audioAppsChanged().connect([this] { refresh(); }));
    keep(m_connections, model.mixerMessageChanged().connect([this] { refresh(); }));
    // The sound object can be absent; the card then lives on the model's two signals alone.
    if (PulseAudio* sound = model.sound())
        keep(m_connections, sound->changed.connect([this] { refresh(); }));
    refresh();
}

SoundCard::~SoundCard()
{
    // Released before the child widgets go: the destructor of a VolumeRow can write to the model,
    // and no signal should then reach a card that is half gone.
    m_connections.clear();
}

void SoundCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Asks for the apps again whenever the card is shown; a change announced through
    // audioAppsChanged then arrives in refresh.
    m_model.refreshAudioApps(true);
}

// Reuses the row of an app that is still there, so a drag or keyboard focus survives an update.
// Rows for A and B with a new list of B and C: B is kept, C is created, and A is left in m_byID
// and deleted. This relies on each app having an id of its own, as the map holds one row per id.
void SoundCard::refresh()
{
    const auto& apps = m_model.audioApps();
    std::map<std::string, VolumeRow*> kept;
    for (const AudioApp& app : apps) {
        auto found = m_byID.find(app.id);
        VolumeRow* row = nullptr;
        if (found != m_byID.end()) {
            row = found->second;
            m_byID.erase(found);
            row->setApp(app);
        } else {
            row = new VolumeRow(m_model, app);
        }
        kept[app.id] = row;
    }
    for (auto& [id, row] : m_byID)
        delete row;
    m_byID = std::move(kept);
    // The rows in the model's order.
    for (std::size_t i = 0; i < apps.size(); ++i) {
        VolumeRow* row = m_byID[apps[i].id];
        // Taking a row out and putting it in at i pushes the unplaced rows back, so after the loop
        // the first rows follow the list. A row made above has no parent until insertWidget gives
        // it one.
        m_rows->removeWidget(row);
        m_rows->insertWidget(static_cast<int>(i), row);
    }
    m_rows->parentWidget()->setVisible(!apps.empty());
    m_nothing->setText(soundServerDown(m_model) ? QString::fromUtf8(NoSoundServer) : QStringLiteral("Nothing is playing."));
    m_nothing->setVisible(apps.empty());
    // Linux asks no permission to change an app's volume, so no note says it would.
    const auto& message = m_model.mixerMessage();
    m_message->setText(message ? QString::fromStdString(*message) : QString());
    m_message->setVisible(message.has_value());
}

// Read from the layout and not from m_byID, which is sorted by id, so the result has the order on
// screen.
std::vector<VolumeRow*> SoundCard::rows() const
{
    std::vector<VolumeRow*> rows;
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto* row = qobject_cast<VolumeRow*>(m_rows->itemAt(i)->widget()))
            rows.push_back(row);
    return rows;
}

bool SoundCard::showsNothingPlaying() const
{
    // isHidden tells whether the label itself was hidden, so the answer holds even while the whole
    // card is off screen.
    return !m_nothing->isHidden();
}

QString SoundCard::nothingText() const
{
    return m_nothing->fullText();
}

std::optional<QString> SoundCard::message() const
{
    if (m_message->isHidden())
        return std::nullopt;
    return m_message->fullText();
}

// ---- SoundDeviceCard ----

SoundDeviceCard::SoundDeviceCard(AppModel& model, bool input, QWidget* parent)
    : QWidget(parent), m_model(model), m_input(input)
{
    auto* inner = new QWidget;
    auto* layout = plainColumn(inner, 10);
    layout->addWidget(input ? new CardHeader(QStringLiteral("Microphone"), "mic", Palette::accent(), false)
                            : new CardHeader(QStringLiteral("Output"), "speaker.wave.2", Palette::accent(), false));
    m_picker = new QComboBox;
    m_picker->setAccessibleName(input ? QStringLiteral("Input device") : QStringLiteral("Output device"));
    // The width follows the 16 characters set below, so a long device name does not widen the
    // card.
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_picker->setMinimumContentsLength(16);
    guardWheel(m_picker);
    layout->addWidget(m_picker);
    // activated comes only from the user's choice, not from filling the list in showState.
    connect(m_picker, &QComboBox::activated, this, &SoundDeviceCard::choose);

    m_levelRow = new QWidget;
    auto* levelLayout = new QHBoxLayout(m_levelRow);
    levelLayout->setContentsMargins(0, 0, 0, 0);
    m_slider = continuousSlider(1000);
    m_slider->setAccessibleName(QStringLiteral("Level"));
    levelLayout->addWidget(m_slider, 1);
    m_percent = new KitLabel(QString(), 11);
    holdScaledWidth(m_percent, 38);
    m_percent->setAlignment(Qt::AlignCenter);
    levelLayout->addWidget(m_percent);
    layout->addWidget(m_levelRow);
    connect(m_slider, &QSlider::sliderPressed, this, [this] { m_editing = true; });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { m_editing = false; });
    connect(m_slider, &QSlider::valueChanged, this, &SoundDeviceCard::levelMoved);
    m_noLevel = new KitLabel(QStringLiteral("This device manages its own level."), 11, QFont::Normal,
        Palette::tertiaryText());
    m_noLevel->setWordWrap(true);
    layout->addWidget(m_noLevel);

    // Only the input card has these widgets; showMicrophones and microphoneLines test their
    // pointers and do nothing for the output card.
    if (input) {
        m_microphones = new QWidget;
        auto* micLayout = plainColumn(m_microphones, 6);
        m_noMicrophone = new KitLabel(QStringLiteral("No apps are using the microphone."), 11, QFont::Normal,
            Palette::secondaryText());
        micLayout->addWidget(m_noMicrophone);
        auto* lines = new QWidget;
        m_microphoneLines = plainColumn(lines, 6);
        micLayout->addWidget(lines);
        layout->addWidget(m_microphones);
        keep(m_connections, model.microphoneAppsChanged().connect([this] { showMicrophones(); }));
    }
    m_errorLabel = new KitLabel(QString(), 11, QFont::Normal, Palette::hot());
    m_errorLabel->setWordWrap(true);
    layout->addWidget(m_errorLabel);
    layout->addStretch(1);
    plainColumn(this, 0)->addWidget(new Card(14, std::nullopt, inner));

    // A slower second route beside the server's own announcements: sampleArrived decides whether a
    // snapshot leads to a refresh.
    keep(m_connections, model.snapshotChanged().connect([this] { sampleArrived(currentDate()); }));
    if (PulseAudio* sound = model.sound()) {
        // The server announces every change of its devices: the card follows the system at once.
        keep(m_connections, sound->changed.connect([this] {
            if (!m_editing)
                refresh();
        }));
    }
    // Draws the state the members hold so far, without asking the server; showEvent reads it when
    // the card appears.
    showState();
    showError();
    showMicrophones();
}

SoundDeviceCard::~SoundDeviceCard()
{
    m_connections.clear();
}

QString SoundDeviceCard::percentText(double level)
{
    return roundedPercent(level);
}

void SoundDeviceCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void SoundDeviceCard::sampleArrived(Date now)
{
    // Refreshes only when more than 4.8 seconds have passed since the last one: with samples every
    // 2 seconds, those at 2 and 4 are skipped and the one at 6 refreshes.
    if (m_editing || now - m_lastRefresh <= std::chrono::milliseconds(4800))
        return;
    refresh();
}

// Clears everything first, so without a server, a default device or a volume the card shows its
// empty state and not old values. m_devices holds devices of both directions; showState picks the
// fitting ones.
void SoundDeviceCard::refresh()
{
    m_lastRefresh = currentDate();
    PulseAudio* sound = m_model.sound();
    m_devices.clear();
    m_selected.reset();
    m_hasLevel = false;
    m_level = 0;
    if (sound) {
        const PulseState& state = sound->state();
        m_devices = SoundDevice::all(state);
        m_selected = SoundDevice::defaultDevice(state, m_input);
        if (m_selected) {
            if (auto volume = SoundDevice::volume(state, *m_selected, m_input)) {
                m_hasLevel = true;
                m_level = *volume;
            }
        }
    }
    showState();
}

void SoundDeviceCard::showState()
{
    {
        // Clearing and filling the list changes the current index several times; none of that
        // should look like a change from outside.
        const QSignalBlocker blocker(m_picker);
        m_picker->clear();
        if (!m_selected)
            m_picker->addItem(soundServerDown(m_model) ? QStringLiteral("No sound server") : QStringLiteral("No device"));
        // Without a default device the placeholder at index 0 is current. Otherwise it starts at
        // -1 and becomes the index of the default in the filtered list; if the default is not
        // there, the picker shows no choice.
        int current = m_selected ? -1 : 0;
        for (const SoundDevice& device : m_devices) {
            if (m_input ? !device.input : !device.output)
                continue;
            if (m_selected && device.id == *m_selected)
                current = m_picker->count();
            m_picker->addItem(QString::fromStdString(device.name), QVariant::fromValue<uint>(device.id));
        }
        m_picker->setCurrentIndex(current);
    }
    {
        // Unblocked, setValue would call levelMoved and send the level just read back to the
        // server.
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(static_cast<int>(std::lround(std::clamp(m_level, 0.0, 1.0) * 1000)));
    }
    m_percent->setText(percentText(m_level));
    m_levelRow->setVisible(m_hasLevel);
    m_noLevel->setText(soundServerDown(m_model) ? QString::fromUtf8(NoSoundServer)
                                                : QStringLiteral("This device manages its own level."));
    m_noLevel->setVisible(!m_hasLevel);
}

void SoundDeviceCard::showError()
{
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
}

void SoundDeviceCard::showMicrophones()
{
    if (!m_microphones)
        return;
    // takeAt hands over the layout item but does not delete its widget, so both are deleted before
    // the lines are built anew.
    while (QLayoutItem* item = m_microphoneLines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& apps = m_model.microphoneApps();
    for (const AppUsage& app : apps) {
        auto* line = new QWidget;
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* icon = new QLabel;
        icon->setPixmap(Symbols::pixmap("mic.fill", Palette::accent().resolve(this), scaledPoints(12), devicePixelRatioF()));
        row->addWidget(icon);
        row->addWidget(new KitLabel(QString::fromStdString(app.identity.name), 12, QFont::Normal, Palette::accent()), 1);
        m_microphoneLines->addWidget(line);
    }
    m_noMicrophone->setVisible(apps.empty());
}

std::optional<QString> SoundDeviceCard::noLevelText() const
{
    if (m_noLevel->isHidden())
        return std::nullopt;
    return m_noLevel->fullText();
}

std::vector<QString> SoundDeviceCard::microphoneLines() const
{
    std::vector<QString> lines;
    if (!m_microphoneLines)
        return lines;
    for (int i = 0; i < m_microphoneLines->count(); ++i)
        if (auto* label = m_microphoneLines->itemAt(i)->widget()->findChild<KitLabel*>())
            lines.push_back(label->fullText());
    return lines;
}

void SoundDeviceCard::choose(int index)
{
    const QVariant data = m_picker->itemData(index);
    PulseAudio* sound = m_model.sound();
    // The placeholder entry carries no id, so choosing it ends here.
    if (!data.isValid() || !sound)
        return;
    const uint32_t id = data.toUInt();
    // The reply may come after the card is gone. The weak pointer expires with m_alive, and
    // testing it first keeps the callback from using this.
    std::weak_ptr<bool> alive = m_alive;
    auto done = [this, alive](bool succeeded) {
        if (alive.expired())
            return;
        if (succeeded) {
            // A change that works clears an earlier failure.
            m_error.reset();
            refresh();
        } else {
            m_error = QString::fromUtf8(ChangeFailed);
            showState(); // the picker shows the current default again
        }
        showError();
    };
    // A false return is handled like a failed change: the error is shown and the picker goes back
    // to the old default.
    if (!SoundDevice::setDefault(*sound, id, m_input, done))
        done(false);
}

// Runs for each slider step, during a drag too, and shows the new level without waiting for the
// server. After a failure only the error appears; unlike in choose, the control is not put back.
void SoundDeviceCard::levelMoved(int position)
{
    m_level = position / 1000.0;
    m_percent->setText(percentText(m_level));
    PulseAudio* sound = m_model.sound();
    std::weak_ptr<bool> alive = m_alive;
    auto done = [this, alive](bool succeeded) {
        if (alive.expired())
            return;
        if (succeeded)
            m_error.reset();
        else
            m_error = QString::fromUtf8(LevelFailed);
        showError();
    };
    // The order of the tests matters: m_selected and sound are dereferenced only once both are
    // known to be set.
    if (!m_selected || !sound || !SoundDevice::setVolume(*sound, *m_selected, m_input, static_cast<float>(m_level), done))
        done(false);
}

// ---- SoundView ----

SoundView::SoundView(AppModel& model, bool compact, QWidget* parent)
    : QWidget(parent)
{
    m_content = new QWidget;
    auto* layout = plainColumn(m_content, 12);
    const int padding = compact ? 2 : 16;
    layout->setContentsMargins(padding, padding, padding, padding);
    m_output = new SoundDeviceCard(model, false);
    m_input = new SoundDeviceCard(model, true);
    m_sound = new SoundCard(model);
    layout->addWidget(m_output);
    layout->addWidget(m_input);
    layout->addWidget(m_sound);
    layout->addStretch(1);
    auto* scroll = new SnapshotScroll(m_content);
    plainColumn(this, 0)->addWidget(scroll);
    if (compact) {
        // As tall as its cards, up to the limit; only then does it scroll.
        scroll->fitContent(CompactHeight);
        // A fixed vertical policy keeps a parent layout from stretching the view beyond its cards.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
}

} // namespace tarnel
