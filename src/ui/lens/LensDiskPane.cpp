#include "app/AppModel.h"

#include "ui/lens/LensDiskPane.h"

#include "app/DesktopOpeners.h"
#include "base/XdgDirs.h"
#include "model/Preferences.h"
#include "storage/StorageModel.h"
#include "ui/lens/SpaceLensView.h"
#include "ui/main/MainPanes.h"
#include "ui/metrics/MetricDetailView.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>

#include <memory>

namespace tarnel {

SpaceLensView* makeSpaceLensView(AppModel& model, QWidget* parent)
{
    SpaceLensView::Environment env;
    env.storage = &model.storage();
    env.volumes = [&model] { return model.latest().disk.volumes; };
    env.samples = &model.snapshotChanged();
    env.home = xdg::homeDir().string();
    env.downloads = userDownloadsFolder(env.home, xdg::configHome().string());
    env.reveal = [](const std::string& path) { DesktopOpeners::revealInFiles({ path }); };
    env.openURL = [](const std::string& link) {
        const QUrl url(QString::fromStdString(link));
        if (url.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(url);
    };
    return new SpaceLensView(std::move(env), parent);
}

namespace {

class LensDiskPaneHost : public QWidget {
public:
    LensDiskPaneHost(AppModel& model, Preferences& preferences)
        : m_model(model)
    {
        auto layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto switchRow = new QHBoxLayout;
        switchRow->setContentsMargins(20, 10, 20, 0);
        m_activity = new QPushButton(QStringLiteral("Activity"));
        m_explorer = new QPushButton(QStringLiteral("Storage Explorer"));
        auto group = new QButtonGroup(this);
        for (QPushButton* b : { m_activity, m_explorer }) {
            b->setCheckable(true);
            b->setCursor(Qt::PointingHandCursor);
            group->addButton(b);
            switchRow->addWidget(b);
        }
        switchRow->addStretch(1);
        layout->addLayout(switchRow);
        m_stack = new QStackedWidget;
        m_stack->addWidget(new MetricDetailView(Metric::disk, model, preferences));
        layout->addWidget(m_stack, 1);
        connect(m_activity, &QPushButton::clicked, this, [this] { m_model.storage().setSection(DiskSection::activity); });
        connect(m_explorer, &QPushButton::clicked, this, [this] { m_model.storage().setSection(DiskSection::spaceLens); });
        m_section = m_model.storage().sectionChanged().connect([this] { follow(); });
        follow();
    }

private:
    void follow()
    {
        const bool lens = m_model.storage().section() == DiskSection::spaceLens;
        if (lens && !m_lens) {
            m_lens = makeSpaceLensView(m_model);
            m_stack->addWidget(m_lens);
        }
        m_stack->setCurrentWidget(lens ? static_cast<QWidget*>(m_lens) : m_stack->widget(0));
        m_activity->setChecked(!lens);
        m_explorer->setChecked(lens);
        if (lens)
            m_lens->setFocus();
    }

    AppModel& m_model;
    QPushButton* m_activity;
    QPushButton* m_explorer;
    QStackedWidget* m_stack;
    SpaceLensView* m_lens = nullptr;
    Connection m_section;
};

} // namespace

void registerSpaceLensPane()
{
    registerMainPane(Pane::disk, [](AppModel& model, Preferences& preferences) {
        return new LensDiskPaneHost(model, preferences);
    });
}

} // namespace tarnel
