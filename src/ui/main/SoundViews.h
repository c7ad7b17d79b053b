#pragma once

#include "app/AudioApp.h"
#include "app/SoundDevice.h"
#include "model/Date.h"

#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QSlider;
class QVBoxLayout;

namespace tarnel {

class AppIconView;
class AppModel;
class KitLabel;

// One app's volume: icon, name, a continuous 0–150 % slider and the percentage, whose
// double-click puts the app back to 100 %. While the slider is held the app is in the model's
// editing set and every move reaches the mixer; the model's value is followed otherwise.
class VolumeRow : public QWidget {
    Q_OBJECT

public:
    VolumeRow(AppModel& model, AudioApp app, QWidget* parent = nullptr);
    ~VolumeRow() override;

    const AudioApp& app() const { return m_app; }
    double value() const { return m_value; }
    bool editing() const { return m_editing; }
    QSlider* slider() const { return m_slider; }
    KitLabel* percentLabel() const { return m_percent; }
    // The model's row for this app (a refresh, a reset made elsewhere).
    void setApp(AudioApp app);
    // The percentage's double-click.
    void reset();

    static constexpr int SliderSteps = 1500; // 0.001 per step, 0 to 1.5
    // value × 100 rounded half away from zero, then "%".
    static QString percentText(double value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showValue(double value);
    void beginEditing();
    void endEditing();
    void userMoved(int position);

    AppModel& m_model;
    AudioApp m_app;
    double m_value = 1.0;
    bool m_editing = false;
    AppIconView* m_icon;
    KitLabel* m_name;
    QSlider* m_slider;
    KitLabel* m_percent;
};

// What the sound pane's cards say in place of devices, levels and apps while the sound server is away.
inline constexpr const char* NoSoundServer = "The sound server isn't running.";

// The per-app volume mixer: one row per app the model lists, or "Nothing is playing.", and the
// mixer's failure under them. Showing it asks the model for a fresh audio reading.
class SoundCard : public QWidget {
    Q_OBJECT

public:
    explicit SoundCard(AppModel& model, QWidget* parent = nullptr);
    ~SoundCard() override;
    void refresh();
    std::vector<VolumeRow*> rows() const;
    bool showsNothingPlaying() const;
    // What the card says while no app is listed: "Nothing is playing.", or that the server is away.
    QString nothingText() const;
    std::optional<QString> message() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppModel& m_model;
    QVBoxLayout* m_rows;
    std::map<std::string, VolumeRow*> m_byID;
    KitLabel* m_nothing;
    KitLabel* m_message;
    std::vector<std::shared_ptr<void>> m_connections;
};

// The default output or input device: a picker that makes another device the default, the
// device's level, and on the input card the apps using the microphone.
class SoundDeviceCard : public QWidget {
    Q_OBJECT

public:
    SoundDeviceCard(AppModel& model, bool input, QWidget* parent = nullptr);
    ~SoundDeviceCard() override;

    // Reads the devices, the default and its level again.
    void refresh();
    // The sample clock: a fresh reading when more than 4.8 s passed and the level is not held.
    void sampleArrived(Date now);

    bool input() const { return m_input; }
    const std::vector<SoundDevice>& devices() const { return m_devices; }
    // None: no default device could be read (0 is a valid device).
    std::optional<uint32_t> selected() const { return m_selected; }
    bool hasLevel() const { return m_hasLevel; }
    double level() const { return m_level; }
    const std::optional<QString>& error() const { return m_error; }
    QComboBox* picker() const { return m_picker; }
    QSlider* levelSlider() const { return m_slider; }
    std::vector<QString> microphoneLines() const;
    // What the card says in place of a level, when it shows no level.
    std::optional<QString> noLevelText() const;
    // Makes the device at this picker position the system default.
    void choose(int index);

    static constexpr const char* ChangeFailed = "Couldn't change this device.";
    static constexpr const char* LevelFailed = "This device's level can't be changed.";
    // level × 100 rounded half away from zero, then "%".
    static QString percentText(double level);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showState();
    void showError();
    void showMicrophones();
    void levelMoved(int position);

    AppModel& m_model;
    bool m_input;
    std::vector<SoundDevice> m_devices;
    std::optional<uint32_t> m_selected;
    double m_level = 0;
    bool m_hasLevel = false;
    bool m_editing = false;
    std::optional<QString> m_error;
    Date m_lastRefresh {};
    QComboBox* m_picker;
    QWidget* m_levelRow;
    QSlider* m_slider;
    KitLabel* m_percent;
    KitLabel* m_noLevel;
    QWidget* m_microphones = nullptr;
    QVBoxLayout* m_microphoneLines = nullptr;
    KitLabel* m_noMicrophone = nullptr;
    KitLabel* m_errorLabel;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::vector<std::shared_ptr<void>> m_connections;
};

// The sound pane: the output card, the input card and the per-app volumes in one scrolling
// column; compact on the menu-bar panel: as tall as the cards, at most 440 points, scrolling beyond.
class SoundView : public QWidget {
    Q_OBJECT

public:
    SoundView(AppModel& model, bool compact, QWidget* parent = nullptr);
    SoundDeviceCard* outputCard() const { return m_output; }
    SoundDeviceCard* inputCard() const { return m_input; }
    SoundCard* soundCard() const { return m_sound; }

    static constexpr int CompactHeight = 440;

private:
    QWidget* m_content;
    SoundDeviceCard* m_output;
    SoundDeviceCard* m_input;
    SoundCard* m_sound;
};

} // namespace tarnel
