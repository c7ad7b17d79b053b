#pragma once

#include "base/Signal.h"
#include "storage/StorageItem.h"
#include "storage/StorageModelTypes.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QPushButton;
class QVBoxLayout;

namespace tarnel {

class ApplicationStorageOutline;
class KitLabel;
class LabeledFigure;
class StorageModel;
class StorageRemovalSheet;
class StorageSelectionFooter;

// The app inspector's storage card: on request it measures the app and the
// files it keeps elsewhere (on a worker, cancelled when the card goes away),
// shows the two totals, and lets the user open the files, tick some and review
// their removal in a sheet of its own. It shares only the storage model (its
// busy flags and the removal) with the storage explorer.
class AppStorageInspectorSection : public QWidget {
    Q_OBJECT
public:
    // Measures the app at path; throws StorageError with a sentence to show.
    // cancelled turns true when the card goes away.
    using Measure = std::function<InstalledApplication(const std::string& path, const std::function<bool()>& cancelled)>;

    AppStorageInspectorSection(StorageModel& storage, std::string url, QWidget* parent = nullptr, Measure measure = {});
    ~AppStorageInspectorSection() override;

    const std::optional<InstalledApplication>& app() const { return m_app; }
    bool measuring() const { return m_measuring; }
    bool expanded() const { return m_expanded; }
    const std::set<std::string>& selected() const { return m_selected; }
    void setSelected(std::set<std::string> selected);
    QString buttonTitle() const;
    bool buttonEnabled() const;
    QString promptText() const;
    QString applicationFigure() const;
    QString relatedFigure() const;
    StorageRemovalSheet* sheet() const { return m_sheet; }

    // The header button: measure, or show / hide the files.
    void pressButton();
    // The footer's "Review Removal".
    void reviewRemoval();

    // The app's bundle (its own item) and the rest, nested items once.
    static uint64_t applicationBytes(const InstalledApplication& app);
    static uint64_t relatedBytes(const InstalledApplication& app);

private:
    void refresh();
    void rebuildFiles();

    StorageModel& m_storage;
    std::string m_url;
    Measure m_measure;
    std::optional<InstalledApplication> m_app;
    bool m_measuring = false;
    std::optional<std::string> m_error;
    bool m_expanded = false;
    std::set<std::string> m_selected;
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
    std::vector<Connection> m_connections;

    QWidget* m_spinner = nullptr;
    QPushButton* m_button = nullptr;
    KitLabel* m_prompt = nullptr;
    QWidget* m_figures = nullptr;
    LabeledFigure* m_application = nullptr;
    LabeledFigure* m_related = nullptr;
    QWidget* m_files = nullptr;
    QVBoxLayout* m_filesLayout = nullptr;
    ApplicationStorageOutline* m_outline = nullptr;
    StorageSelectionFooter* m_footer = nullptr;
    StorageRemovalSheet* m_sheet = nullptr;
};

} // namespace tarnel
