/*
 * Drives the sound cards against a real private PulseAudio server: command-line clients create the
 * streams, the cards act on them, and the results are read back from the server's state. The
 * server knows streams only by process, so a test waits for its stream, hands the model a
 * hand-made snapshot with the same pid, and then calls refreshAudioApps(true) before it looks for
 * rows. Replies arrive asynchronously, which is why effects on the server are polled with waitFor
 * while purely local effects are checked at once. The fixture owns the server, the connection and
 * the client processes.
 */
#include "app/AppModelFixture.h"

#include "support/PulseServer.h"
#include "support/Spawn.h"
#include "ui/main/OverviewCards.h"
#include "ui/main/SoundViews.h"
#include "ui/main/MainTestSupport.h"
#include "app/SoundDevice.h"
#include "platform/PulseAudio.h"
#include "ui/kit/CardHeader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QThread>
#include <QComboBox>
#include <QSlider>
#include <QWheelEvent>

#include <cmath>

namespace tarnel::test {
namespace {

// The sound server answers on its own thread: a loaded machine may take a while.
constexpr int Patience = 20000;

TEST(SoundTexts, PercentagesRoundHalvesAwayFromZero)
{
    // Both classes format percentages and are held to the same table, so they must stay in
    // agreement. For instance 0.005 is 0.5 percent and goes up to 1%, 0.994 is 99.4 and goes down
    // to 99%, and 1.5 is not capped at 100%.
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
    // The third entry is the microphone: its extra flag makes it an input, so only two sinks are
    // expected in SetUp.
    PulseServer server { { { "one", "Speakers One" }, { "two", "Speakers Two" }, { "mic", "Microphone", true } } };
    std::vector<pid_t> children;

    void SetUp() override
    {
        // An assertion in SetUp that fails skips the test body, so a test never runs without a
        // server and a connected state holding both outputs. The sound connection is set before
        // makeModel(), so that the model works on the private server. The wait covers the sinks
        // only; a test that needs the microphone checks for it itself.
        ASSERT_TRUE(server.running());
        writeSilentWav((dir / "tone.wav").string(), 60);
        sound = std::make_shared<PulseAudio>("tarnel-test", server.address());
        model = makeModel();
        model->start();
        ASSERT_TRUE(waitFor([&] { return sound->state().connected && sound->state().sinks.size() == 2; }, Patience));
    }

    void TearDown() override
    {
        // The server is a member and outlives TearDown, so the clients are stopped while it still
        // exists.
        for (pid_t child : children)
            stopChild(child);
    }

    pid_t client(std::vector<std::string> arguments)
    {
        pid_t pid = server.spawn(arguments);
        // Recorded right away, so that TearDown stops the client even when a failed ASSERT leaves
        // the test early.
        children.push_back(pid);
        return pid;
    }

    // Delivers a snapshot through the handler as a sampler would, holding one app with one
    // process. The pid is what ties the app to its stream, so it must be the pid that client()
    // returned.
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

    // Returns the volume of the first playback stream of this process, where 1.0 is 100%. It is
    // empty until the server has reported the stream, so the tests also use has_value() to wait
    // for a client to start playing.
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
    // The card exists before the stream does, so the row has to appear in a live card through the
    // refresh, not through construction.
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
    // The app is marked from the moment the slider is held, before any value changes, and the mark
    // must go when it is let go.
    EXPECT_EQ(model->editingAudioApps(), std::set<std::string> { "Zither" });
    // The slider counts in thousandths: 400 stands for 40% and reaches the stream as 0.4. The
    // label is checked straight after, so it must follow the slider without waiting for the
    // server.
    row->slider()->setValue(400);
    EXPECT_EQ(row->percentLabel()->fullText(), QStringLiteral("40%"));
    row->slider()->setSliderDown(false);
    EXPECT_TRUE(model->editingAudioApps().empty());
    // The fallback of 1 is far from 0.4, so a vanished stream cannot pass as a changed one. The
    // later wait for 1.0 uses 0 for the same reason.
    ASSERT_TRUE(waitFor([&] { return std::abs(streamVolume(player).value_or(1) - 0.4) < 0.01; }, Patience));

    // A double-click on the percentage puts the app back to 100 %.
    QMouseEvent press(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers synchronously, so the label can be read on the next line; only the
    // stream's volume needs a wait.
    QApplication::sendEvent(row->percentLabel(), &press);
    EXPECT_EQ(row->percentLabel()->fullText(), QStringLiteral("100%"));
    ASSERT_TRUE(waitFor([&] { return std::abs(streamVolume(player).value_or(0) - 1.0) < 0.01; }, Patience));
    // The mixer's own record for the app must agree with the stream.
    EXPECT_FLOAT_EQ(model->mixer()->volumeFor("Zither"), 1.0f);

    // A row removed mid-drag leaves no app marked as dragged.
    row->slider()->setSliderDown(true);
    ASSERT_FALSE(model->editingAudioApps().empty());
    // The slider is still down here, so no release will ever come: the row's destruction has to
    // clear the mark.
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
    // Picks whichever output is not the current one, so that the choice is a real change whatever
    // default the server started with.
    const int other = card.picker()->currentIndex() == 0 ? 1 : 0;
    // The item's data is the server's index for the sink, which is compared with selected() and
    // sink.index below; the picker position is a different number.
    const uint32_t target = card.picker()->itemData(other).toUInt();

    card.choose(other);
    ASSERT_TRUE(waitFor([&] { return card.selected() == target; }, Patience));
    EXPECT_EQ(card.picker()->currentIndex(), other);
    EXPECT_FALSE(card.error());
    // Asks the server through pactl, independently of the card and of the connection it reads. The
    // name follows from the picker position, whose order was checked above.
    const std::string expectedSink = other == 0 ? "one" : "two";
    EXPECT_NE(server.output({ "pactl", "get-default-sink" }).find(expectedSink), std::string::npos);

    ASSERT_TRUE(card.hasLevel());
    card.levelSlider()->setSliderDown(true);
    card.levelSlider()->setValue(300);
    card.levelSlider()->setSliderDown(false);
    // 300 thousandths must arrive as 0.3 on the chosen sink. It is looked up by index because the
    // other output is in the list too, and a sink missing for the moment just keeps the wait
    // going.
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
    // The recording stream must be there first; the snapshot then gives its pid the name that the
    // input card lists.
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
    // Position 2 is the item just added after the two real ones. The refusal comes back later, so
    // the error is waited for.
    card.choose(2);
    ASSERT_TRUE(waitFor([&] { return card.error().has_value(); }, Patience));
    EXPECT_EQ(*card.error(), QString::fromUtf8(SoundDeviceCard::ChangeFailed));
    EXPECT_EQ(card.picker()->count(), 2); // the picker shows the current default again

    // A change that works must both clear the message and select the real sink, so the two are
    // awaited as one condition.
    card.choose(1);
    ASSERT_TRUE(waitFor([&] { return !card.error().has_value() && card.selected() == real; }, Patience));
}

void turnWheel(QWidget* target, QPoint at, int steps)
{
    // Sends the wheel straight to the widget with no enter or hover event before it, so the widget
    // has no sign that the pointer moved there. One step is 120 units of angle, so 3 steps give
    // -360, a turn downwards.
    const QPointF global = target->mapToGlobal(QPointF(at));
    QWheelEvent wheel(QPointF(at), global, QPoint(), QPoint(0, -120 * steps), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

TEST_F(SoundViewsTest, TheCompactViewShowsEveryCardAndAWheelPassingOverItChangesNoDevice)
{
    pid_t player = client({ "paplay", "--device=one", (dir / "tone.wav").string() });
    ASSERT_TRUE(waitFor([&] { return streamVolume(player).has_value(); }, Patience));
    feedApp("Zither", player);
    model->refreshAudioApps(true);

    SoundView view(*model, true);
    view.resize(316, view.sizeHint().height());
    view.show();
    ASSERT_TRUE(waitFor([&] { return view.outputCard()->hasLevel() && view.inputCard()->hasLevel(); }, Patience));
    ASSERT_EQ(view.soundCard()->rows().size(), 1u);
    // Standing alone it has no layout to give it the height its grown cards ask for.
    view.resize(316, view.sizeHint().height());
    // Laid out to its content: every card shows whole, no box of its own to scroll.
    EXPECT_LE(view.sizeHint().height(), SoundView::CompactHeight);
    for (QWidget* card : std::initializer_list<QWidget*> { view.outputCard(), view.inputCard(), view.soundCard() }) {
        // The result of this wait is ignored on purpose of the check below, which then reports
        // both rectangles and the class of the card. The visible region equals the whole rectangle
        // only when no parent clips the card.
        waitFor([&] { return card->visibleRegion().boundingRect() == card->rect(); }, 2000);
        EXPECT_EQ(card->visibleRegion().boundingRect(), card->rect()) << card->metaObject()->className();
    }

    // Levels are read from the server's state, not from the sliders, so a change that got through
    // to a device would show. A level that cannot be found reads as -1, which no real volume
    // equals.
    const auto sinkLevel = [&] {
        return SoundDevice::volume(sound->state(), *view.outputCard()->selected(), false).value_or(-1);
    };
    const auto micLevel = [&] { return SoundDevice::volume(sound->state(), *view.inputCard()->selected(), true).value_or(-1); };
    const float sinkBefore = sinkLevel();
    const float micBefore = micLevel();
    const double appBefore = *streamVolume(player);
    const QString pickerBefore = view.outputCard()->picker()->currentText();

    // Turned over the "Microphone" header, then over each slider and the picker without the
    // pointer having moved onto them (as when a scroll slides them under it): nothing changes.
    auto* header = view.inputCard()->findChild<CardHeader*>();
    ASSERT_TRUE(header);
    turnWheel(header, header->rect().center(), 3);
    for (QWidget* control : std::initializer_list<QWidget*> { view.outputCard()->levelSlider(), view.inputCard()->levelSlider(),
             view.soundCard()->rows()[0]->slider(), view.outputCard()->picker() })
        turnWheel(control, control->rect().center(), 3);
    // There is no event to wait for when nothing should happen. The condition turns true after 500
    // ms, within the limit of 1000, which gives a stray change time to reach the server and come
    // back.
    QElapsedTimer settle;
    settle.start();
    waitFor([&] { return settle.elapsed() > 500; }, 1000);
    EXPECT_FLOAT_EQ(sinkLevel(), sinkBefore);
    EXPECT_FLOAT_EQ(micLevel(), micBefore);
    EXPECT_DOUBLE_EQ(*streamVolume(player), appBefore);
    EXPECT_EQ(view.outputCard()->picker()->currentText(), pickerBefore);

    // With the pointer moved onto the slider, the wheel is the slider's.
    QSlider* level = view.inputCard()->levelSlider();
    const int position = level->value();
    // The old position of (-1, -1) lies outside the slider, so this reads as the pointer arriving.
    // The same three steps that were ignored above must now move it.
    QHoverEvent enter(QEvent::HoverEnter, QPointF(level->rect().center()), QPointF(level->mapToGlobal(level->rect().center())),
        QPointF(-1, -1));
    QApplication::sendEvent(level, &enter);
    turnWheel(level, level->rect().center(), 3);
    EXPECT_NE(level->value(), position);
}

TEST_F(SoundViewsTest, RowsAreNamedAfterTheProgramThatPlaysAndShowWhatItsStreamsCarry)
{
    pid_t player = client({ "paplay", "--device=one", (dir / "tone.wav").string() });
    ASSERT_TRUE(waitFor([&] { return streamVolume(player).has_value(); }, Patience));
    // The process list files paplay under the shell it was started from.
    Snapshot snapshot = sample(1);
    // The player's process belongs to an app of kind tool named bash, so a row named by the owning
    // app would read "bash". The shell's pid only has to differ from the player's.
    AppUsage shell = appNamed("tool:/usr/bin/bash", 0.1);
    shell.identity.kind = AppIdentity::Kind::tool;
    shell.identity.name = "bash";
    ProcessUsage bash;
    bash.pid = 1;
    bash.name = "bash";
    bash.path = "/usr/bin/bash";
    ProcessUsage paplay;
    paplay.pid = player;
    paplay.name = "paplay";
    paplay.path = "/usr/bin/pacat";
    shell.processes = { bash, paplay };
    snapshot.apps = { shell };
    calls->handler(snapshot, {});
    model->refreshAudioApps(true);
    ASSERT_EQ(model->audioApps().size(), 1u);
    // As the stream names itself (paplay's application name), not its binary, pacat.
    EXPECT_EQ(model->audioApps()[0].name, "paplay");
    EXPECT_EQ(model->audioApps()[0].id, "stream:paplay");
    EXPECT_FLOAT_EQ(model->audioApps()[0].volume, 1.0f);

    // Changed by another mixer, the row reads what the stream carries.
    uint32_t index = 0;
    // pactl addresses a stream by its index on the server, not by pid, so the index is looked up
    // first.
    for (const auto& stream : sound->state().playback)
        if (stream.pid == player)
            index = stream.index;
    server.output({ "pactl", "set-sink-input-volume", std::to_string(index), "80%" });
    ASSERT_TRUE(waitFor([&] { return std::abs(streamVolume(player).value_or(1) - 0.8) < 0.01; }, Patience));
    // The refresh is inside the condition so that it is repeated until the model shows 0.8; the
    // first wait only proves that the connection has seen the change.
    ASSERT_TRUE(waitFor([&] {
        model->refreshAudioApps(true);
        return std::abs(model->audioApps()[0].volume - 0.8f) < 0.01f;
    }, Patience));
}

TEST_F(SoundViewsTest, WithTheSoundServerGoneThePaneSaysSo)
{
    SoundView view(*model, false);
    view.outputCard()->refresh();
    ASSERT_TRUE(view.outputCard()->selected());
    // Connected but idle has its own text, which must differ from the one shown when the server is
    // gone.
    EXPECT_EQ(view.soundCard()->nothingText(), QStringLiteral("Nothing is playing."));

    server.stop();
    ASSERT_TRUE(waitFor([&] { return !sound->state().connected; }, Patience));
    const QString gone = QString::fromUtf8(NoSoundServer);
    // Waited for separately, since the connection's state may change before the view has taken it
    // over.
    ASSERT_TRUE(waitFor([&] { return view.soundCard()->nothingText() == gone; }, Patience));
    EXPECT_TRUE(view.soundCard()->showsNothingPlaying());
    for (SoundDeviceCard* card : { view.outputCard(), view.inputCard() }) {
        SCOPED_TRACE(card->input() ? "input" : "output");
        EXPECT_EQ(card->noLevelText(), gone);
        EXPECT_EQ(card->picker()->itemText(0), QStringLiteral("No sound server"));
    }

    // Back again, the cards read the server as before.
    ASSERT_TRUE(server.start());
    // No new connection is made here: the existing one has to reconnect by itself. Only the
    // presence of a selected output is checked, not its index.
    ASSERT_TRUE(waitFor([&] { return sound->state().connected && view.outputCard()->selected().has_value(); }, Patience));
    EXPECT_EQ(view.soundCard()->nothingText(), QStringLiteral("Nothing is playing."));
    EXPECT_FALSE(view.outputCard()->noLevelText());
}

} // namespace
} // namespace tarnel::test
