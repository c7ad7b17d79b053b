#pragma once

#include "ui/storage/ScanStatusLook.h"

#include <QWidget>

class QLabel;

namespace tarnel {

class KitLabel;
class LineText;
class ScanProgressBar;
class StorageModel;
class StorageWatch;

// The status area under a storage screen's header: the running scan (what it
// reads, how far it is, the time left, a stalled read), the wait after a cancel,
// and the model's message until the user dismisses it. Takes no room when none
// applies.
class StorageScanStatus : public QWidget {
    Q_OBJECT

public:
    // storage may be null for a status driven only by showFacts (the gallery).
    explicit StorageScanStatus(StorageModel* storage, QWidget* parent = nullptr);

    // Shows these facts (the model's own on every change it follows).
    void showFacts(const ScanStatusFacts& facts);
    const ScanStatusLook& look() const { return m_look; }
    void setReduceMotion(bool reduce);
    ScanProgressBar* progressBar() const { return m_bar; }

private:
    void dismissMessage();

    StorageModel* m_storage;
    ScanStatusLook m_look;
    QWidget* m_scanningCard;
    QWidget* m_spinner;
    LineText* m_title;
    LineText* m_name;
    QWidget* m_rightColumn;
    LineText* m_percent;
    LineText* m_time;
    ScanProgressBar* m_bar;
    KitLabel* m_stall;
    QWidget* m_cancelledCard;
    LineText* m_cancelledName;
    QWidget* m_messageCard;
    QLabel* m_message;
    StorageWatch* m_watch = nullptr;
};

} // namespace tarnel
