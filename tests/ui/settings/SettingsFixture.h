/*
 * Builds a working settings context on temporary folders and gives tests the means to drive its
 * widgets. The constructor wires from the bottom up: login item, preferences and history store
 * first, then the model that points at them, then the context that refers to model and
 * preferences. Members are destroyed in reverse order of declaration, so each user goes before
 * what it uses and the folder goes last. Background work runs on real threads, while work meant
 * for the main thread runs at once on the calling thread.
 */
#pragma once

// A real model, settings, history and login item over temporary folders: the settings
// window's tests and gallery sheets share it.

#include "app/AppModel.h"
#include "model/Preferences.h"
#include "platform/LoginItem.h"
#include "sampling/HistoryStore.h"
#include "ui/panel/PanelFixture.h"
#include "ui/settings/SettingsContext.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace tarnel::settingsfixture {

struct SettingsWorld {
    QTemporaryDir dir;
    // Initialisers run in declaration order, so `dir` must stay above `root`, and `root` above the
    // two folders built from it.
    std::filesystem::path root { dir.path().toStdString() };
    std::filesystem::path config = root / "config";
    std::filesystem::path home = root / "home";
    std::shared_ptr<LoginItem> loginItem;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<HistoryStore> store;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<SettingsContext> context;
    std::vector<std::thread> workers;

    SettingsWorld()
    {
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(home);
        loginItem = std::make_shared<LoginItem>(config / "autostart", "/usr/bin/tarnel");
        Preferences::Environment environment;
        environment.loginItem = loginItem;
        preferences = std::make_unique<Preferences>(config / "tarnel" / "defaults.json", environment);
        HistoryStore::Options options;
        options.path = root / "History.sqlite";
        store = std::make_unique<HistoryStore>(options);
        AppModel::Environment model;
        model.sampler = std::make_unique<panelfixture::SilentSampler>();
        model.history = store.get();
        model.preferences = preferences.get();
        // Delayed work is dropped, so nothing a test checks may depend on it having run.
        model.afterOnMain = [](double, std::function<void()>) { };
        model.toMain = [](std::function<void()> work) { work(); };
        model.findDocker = [] { return std::optional<std::string>(); };
        // The local environment hides the member of the same name, hence `this->`.
        this->model = std::make_unique<AppModel>(std::move(model));
        context = std::make_unique<SettingsContext>(SettingsContext { *this->model, *preferences });
        context->history = store.get();
        context->home = home;
        context->executable = "/usr/bin/tarnel";
        context->internetHost = "1.1.1.1";
        context->shortcuts = ShortcutSession::x11;
        // The thread is kept for the destructor to join; destroying a joinable std::thread would
        // end the program.
        context->background = [this](std::function<void()> work) { workers.emplace_back(std::move(work)); };
    }

    ~SettingsWorld()
    {
        // Readings still running finish before the store and model they read go.
        for (std::thread& worker : workers)
            worker.join();
    }

    void show(const Snapshot& snapshot) { model->setSnapshot(snapshot); }
};

// Runs the event loop until `done` holds (generous: a loaded machine is slow).
inline bool waitFor(const std::function<bool()>& done, int milliseconds = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        // Returns as soon as the queue is empty, so the short sleep below keeps the loop from
        // spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A left click in the middle of a widget, as the window system would deliver it.
inline void click(QWidget* widget)
{
    // Floating-point centre: a 100 by 40 widget gives (50, 20), where QRect's integer centre would
    // give (49, 19).
    const QPointF centre = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // The buttons argument is the state after the event, so a release of the last button carries
    // none.
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Sends a key press without a release, and with empty text, so a widget that inserts the event's
// text gets nothing to insert.
inline void press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &event);
}

} // namespace tarnel::settingsfixture
