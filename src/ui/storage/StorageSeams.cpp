/*
 * Lets the storage screens open views they do not link to directly. Each seam is a function object
 * kept in a function-local static: a set function stores it, and the matching make or preview
 * function calls it, or falls back to something plain while it is empty. The fallbacks are an
 * empty page, two simple dialogs and showing the path in the file manager. The stored functions
 * are shared by the whole program and have no lock, so register them before the views that need
 * them are made.
 */
#include "ui/storage/StorageSeams.h"

#include "app/DesktopOpeners.h"
#include "storage/StorageModel.h"
#include "ui/storage/StorageEmpty.h"
#include "ui/storage/StorageScreenTexts.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

namespace tarnel {

namespace {

// The static is built on first use, so registration does not depend on the order in which other
// globals are set up. It starts empty, and makeApplicationsScreen tests for that.
ApplicationsScreenFactory& applicationsFactory()
{
    static ApplicationsScreenFactory factory;
    return factory;
}

RemovalSheetFactory& removalFactory()
{
    static RemovalSheetFactory factory;
    return factory;
}

HistorySheetFactory& historyFactory()
{
    static HistorySheetFactory factory;
    return factory;
}

// The stand-in history: the ignored paths or the removed items, as a plain list.
QDialog* plainHistorySheet(StorageModel& storage, bool exclusions, QWidget* parent)
{
    auto dialog = new QDialog(parent);
    dialog->setWindowTitle(exclusions ? QStringLiteral("Ignored Items") : QStringLiteral("Removal History"));
    auto layout = new QVBoxLayout(dialog);
    auto list = new QListWidget;
    // The list is filled once from the model and does not follow later changes while the dialog is
    // open.
    if (exclusions) {
        for (const auto& path : storage.ignored())
            list->addItem(storageShownPath(path));
    } else {
        for (const auto& record : storage.removalRecords())
            list->addItem(storageShownPath(record.originalPath) + QStringLiteral(" · ")
                + QString::fromStdString(storageSizeText(record.bytes)));
    }
    layout->addWidget(list);
    auto buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // A Close button has the reject role, so pressing it arrives as rejected and not as accepted.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->resize(560, 420);
    return dialog;
}

StoragePreviewHandler& previewHandler()
{
    static StoragePreviewHandler handler;
    return handler;
}

// The stand-in review: what the request holds and a move to the Trash (which the user can
// undo from the Trash), nothing permanent.
QDialog* plainRemovalSheet(StorageModel& storage, const StorageRemovalRequest& request, QWidget* parent)
{
    auto dialog = new QDialog(parent);
    dialog->setWindowTitle(QString::fromStdString(request.title));
    auto layout = new QVBoxLayout(dialog);
    // A plain sum over the items as listed: a folder and a file inside it both count.
    uint64_t bytes = 0;
    for (const auto& item : request.items)
        bytes += item.bytes;
    auto summary = new QLabel(QStringLiteral("%1 items \u00b7 %2")
                                  .arg(request.items.size())
                                  .arg(QString::fromStdString(storageSizeText(bytes))));
    // Plain text stops Qt from reading markup in a label; the path lines below need it most, as a
    // file name may contain tags.
    summary->setTextFormat(Qt::PlainText);
    layout->addWidget(summary);
    // At most 12 paths are listed to keep the dialog short. With 20 items, 12 lines appear while
    // the summary above still says 20.
    for (size_t i = 0; i < std::min<size_t>(request.items.size(), 12); ++i) {
        auto line = new QLabel(storageShownPath(request.items[i].url));
        line->setTextFormat(Qt::PlainText);
        layout->addWidget(line);
    }
    auto buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    // A button with the destructive role triggers neither accepted nor rejected on the box, so its
    // own clicked signal is connected below.
    auto trash = buttons->addButton(QStringLiteral("Move to Trash"), QDialogButtonBox::DestructiveRole);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // The request is captured by copy because the reference passed in may be gone by the time of
    // the click. The model is captured by reference and has to outlive the dialog. With the dialog
    // as context, the connection ends when the dialog is destroyed.
    QObject::connect(trash, &QPushButton::clicked, dialog, [dialog, &storage, request, trash] {
        // Disabled first, so a second click cannot send the same request again.
        trash->setEnabled(false);
        // The user can close the dialog before the removal reports back. The QPointer turns null
        // if the dialog has been deleted by then, where a plain pointer would dangle.
        storage.remove(request, false, false, [shown = QPointer<QDialog>(dialog)] {
            if (shown)
                shown->accept();
        });
    });
    return dialog;
}

} // namespace

// A later call replaces the earlier factory, and an empty one brings the fallback page back.
// Screens already made are not affected.
void setApplicationsScreenFactory(ApplicationsScreenFactory factory)
{
    applicationsFactory() = std::move(factory);
}

QWidget* makeApplicationsScreen(StorageModel& storage, QWidget* parent)
{
    if (applicationsFactory())
        return applicationsFactory()(storage, parent);
    auto empty = new StorageEmpty("square.grid.2x2.fill", QStringLiteral("Applications"),
        QStringLiteral("Installed applications and the files they keep are listed here."), parent);
    return empty;
}

void setRemovalSheetFactory(RemovalSheetFactory factory)
{
    removalFactory() = std::move(factory);
}

// The caller gets a dialog that has not been opened, from either branch, and decides how to show
// it.
QDialog* makeRemovalSheet(StorageModel& storage, const StorageRemovalRequest& request, QWidget* parent)
{
    if (removalFactory())
        return removalFactory()(storage, request, parent);
    return plainRemovalSheet(storage, request, parent);
}

void setHistorySheetFactory(HistorySheetFactory factory)
{
    historyFactory() = std::move(factory);
}

QDialog* makeHistorySheet(StorageModel& storage, bool exclusions, QWidget* parent)
{
    if (historyFactory())
        return historyFactory()(storage, exclusions, parent);
    return plainHistorySheet(storage, exclusions, parent);
}

void setStoragePreviewHandler(StoragePreviewHandler handler)
{
    previewHandler() = std::move(handler);
}

void previewStoragePath(const std::string& path, QWidget* from)
{
    // Without a handler the path is shown in the file manager, so the preview action still leads
    // somewhere.
    if (previewHandler())
        previewHandler()(path, from);
    else
        revealStoragePath(path);
}

void revealStoragePath(const std::string& path)
{
    DesktopOpeners::revealInFiles({ path });
}

} // namespace tarnel
