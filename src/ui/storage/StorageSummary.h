#pragma once

#include <QWidget>

#include <string>

namespace tarnel {

class KitLabel;

// A tile of one figure: a badge and caption, the figure (already formatted) and a
// short note under it.
class StorageSummary : public QWidget {
    Q_OBJECT

public:
    StorageSummary(const QString& title, const std::string& symbol, QWidget* parent = nullptr);

    void setValue(const QString& value, const QString& note);
    QString value() const;
    QString note() const;

private:
    QWidget* m_value;
    KitLabel* m_note;
};

} // namespace tarnel
