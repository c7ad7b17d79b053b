#pragma once

#include <QWidget>

class QLineEdit;

namespace tarnel {

// The compact search field of the storage screens: every keystroke is the new
// query, used as typed; the screens do their own matching.
class StorageSearch : public QWidget {
    Q_OBJECT

public:
    explicit StorageSearch(const QString& prompt, QWidget* parent = nullptr);

    QString query() const;
    void setQuery(const QString& query);
    QLineEdit* field() const { return m_field; }

signals:
    void queryChanged(const QString& query);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* m_field;
};

} // namespace tarnel
