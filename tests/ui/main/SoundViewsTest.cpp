#include "app/AppModelFixture.h"

#include "support/PulseServer.h"
#include "support/Spawn.h"
#include "ui/main/OverviewCards.h"
#include "ui/main/SoundViews.h"
#include "ui/main/MainTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QThread>
#include <QComboBox>
#include <QSlider>

#include <cmath>

namespace tarnel::test {
namespace {

// The sound server answers on its own thread: a loaded machine may take a while.
constexpr int Patience = 20000;

TEST(SoundTexts, PercentagesRoundHalvesAwayFromZero)
{
    const std::pair<double, QString> cases[] = {
        { 1.5, "150%" }, { 0.999, "100%" }, { 0.994, "99%" }, { 0.005, "1%" }, { 0.5, "50%" }, { 0, "0%" },
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(VolumeRow::percentText(value), text) << value;
        EXPECT_EQ(SoundDeviceCard::percentText(value), text) << value;
    }
}

// The sound views over a private sound server with two outputs and a microphone.
class SoundViewsTest : public AppModelFixture {
protected:
    PulseServer server { { { "one", "Speakers One" }, { "two", "Speakers Two" }, { "mic", "Microphone", true } } };
    std::vector<pid_t> children;

    void SetUp() override
    {
        ASSERT_TRUE(server.running());
        writeSilentWav((dir / "tone.wav").string(), 60);
        sound = std::make_shared<PulseAudio>("tarnel-test", server.address());
        model = makeModel();
        model->start();
        ASSERT_TRUE(waitFor([&] { return sound->state().connected && sound->state().sinks.size() == 2; }, Patience));
    }

    void TearDown() override
    {
        for (pid_t child : children)
            stopChild(child);
    }

    pid_t client(std::vector<std::string> arguments)
    {
        pid_t pid = server.spawn(arguments);
        children.push_back(pid);
        return pid;
    }

    void feedApp(const std::string& name, pid_t pid)
    {
        Snapshot snapshot = sample(1);
        AppUsage app = appNamed(name, 0.1);
        app.identity.kind = AppIdentity::Kind::app;
        ProcessUsage process;
        process.pid = pid;
        process.name = name;
        app.processes = { process };
        snapshot.apps = { app };
        calls->handler(snapshot, {});
    }

    std::optional<double> streamVolume(pid_t pid) const
    {
        for (const auto& stream : sound->state().playback)
            if (stream.pid == pid)
                return stream.volume;
        return std::nullopt;
    }
};

TEST_F(SoundViewsTest, DraggingARowsSliderChangesTheStreamsVolume)
{
    SoundCard card(*model);
    EXPECT_TRUE(card.showsNothingPlaying());
    pid_t player = client({ "paplay", "--device=one", (dir / "tone.wav").string() });
    ASSERT_TRUE(waitFor([&] { return streamVolume(player).has_value(); }, Patience));
    feedApp("Zither", player);
    model->refreshAudioApps(true);
    ASSERT_EQ(card.rows().size(), 1u);
    EXPECT_FALSE(card.showsNothingPlaying());
    VolumeRow* row = card.rows()[0];

    // The slider's own drag: held, moved, let go.
    row->slider()->setSliderDown(true);
    EXPECT_EQ(model->editingAudioApps(), std::set<std::string> { "Zither" });
    row->slider()->setValue(400);
    EXPECT_EQ(row->percentLabel()->fullText(), QStringLiteral("40%"));
    row->slider()->setSliderDown(false);
    EXPECT_TRUE(model->editingAudioApps().empty());
    ASSERT_TRUE(waitFor([&] { return std::abs(streamVolume(player).value_or(1) - 0.4) < 0.01; }, Patience));

    // A double-click on the percentage puts the app back to 100 %.
    QMouseEvent press(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row->percentLabel(), &press);
    EXPECT_EQ(row->percentLabel()->fullText(), QStringLiteral("100%"));
    ASSERT_TRUE(waitFor([&] { return std::abs(streamVolume(player).value_or(0) - 1.0) < 0.01; }, Patience));
    EXPECT_TRUE(model->mixer()->volumes().empty());

    // A row removed mid-drag leaves no app marked as dragged.
    row->slider()->setSliderDown(true);
    ASSERT_FALSE(model->editingAudioApps().empty());
    delete row;
    EXPECT_TRUE(model->editingAudioApps().empty());
}

TEST_F(SoundViewsTest, TheDeviceCardSwitchesTheDefaultOutputAndItsLevel)
{
    SoundDeviceCard card(*model, false);
    card.refresh();
    ASSERT_TRUE(card.selected());
    ASSERT_EQ(card.picker()->count(), 2);
    EXPECT_EQ(card.picker()->itemText(0), QStringLiteral("Speakers One"));
    EXPECT_EQ(card.picker()->itemText(1), QStringLiteral("Speakers Two"));
    const int other = card.picker()->currentIndex() == 0 ? 1 : 0;
    const uint32_t target = card.picker()->itemData(other).toUInt();

    card.choose(other);
    ASSERT_TRUE(waitFor([&] { return card.selected() == target; }, Patience));
    EXPECT_EQ(card.picker()->currentIndex(), other);
    EXPECT_FALSE(card.error());
    const std::string expectedSink = other == 0 ? "one" : "two";
    EXPECT_NE(server.output({ "pactl", "get-default-sink" }).find(expectedSink), std::string::npos);

    ASSERT_TRUE(card.hasLevel());
    card.levelSlider()->setSliderDown(true);
    card.levelSlider()->setValue(300);
    card.levelSlider()->setSliderDown(false);
    ASSERT_TRUE(waitFor([&] {
        for (const auto& sink : sound->state().sinks)
            if (sink.index == target)
                return std::abs(sink.volume - 0.3) < 0.01;
        return false;
    }, Patience));
    EXPECT_FALSE(card.error());

    // The input card lists the microphone and who records from it.
    SoundDeviceCard input(*model, true);
    input.refresh();
    ASSERT_EQ(input.picker()->count(), 1);
    EXPECT_EQ(input.picker()->itemText(0), QStringLiteral("Microphone"));
    pid_t recorder = client({ "parecord", "--device=mic", (dir / "rec.wav").string() });
    ASSERT_TRUE(waitFor([&] { return sound->state().recording.size() == 1; }, Patience));
    feedApp("Recorder", recorder);
    model->refreshAudioApps(true);
    EXPECT_EQ(input.microphoneLines(), std::vector<QString> { QStringLiteral("Recorder") });
}

TEST_F(SoundViewsTest, ARefusedDeviceIsSaidUntilAChangeWorks)
{
    SoundDeviceCard card(*model, false);
    card.refresh();
    ASSERT_EQ(card.picker()->count(), 2);
    const uint32_t real = card.picker()->itemData(1).toUInt();
    // A device the server no longer knows.
    card.picker()->addItem(QStringLiteral("Gone"), QVariant::fromValue<uint>(9999));
    card.choose(2);
    ASSERT_TRUE(waitFor([&] { return card.error().has_value(); }, Patience));
    EXPECT_EQ(*card.error(), QString::fromUtf8(SoundDeviceCard::ChangeFailed));
    EXPECT_EQ(card.picker()->count(), 2); // the picker shows the current default again

    card.choose(1);
    ASSERT_TRUE(waitFor([&] { return !card.error().has_value() && card.selected() == real; }, Patience));
}

} // namespace
} // namespace tarnel::test
