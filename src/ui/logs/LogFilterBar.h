#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;

namespace tarnel {

class LogSession;

// The bar over the list: the search field, one token per filter a row action set, the count
// of entries shown and "Show All". It edits the window's search text; the window applies it.
class LogFilterBar : public QWidget {
    Q_OBJECT

public:
    explicit LogFilterBar(std::shared_ptr<LogSession> session, QWidget* parent = nullptr);

    void refresh();
    QLineEdit* searchField() const { return m_search; }
    QString countText() const;
    QStringList tokenTexts() const;
    void showAll();

    // The search text changed by typing; Down Arrow or Escape on an empty field hands the keyboard on.
    std::function<void(const QString&)> searchEdited;
    std::function<void()> focusList;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<LogSession> m_session;
    QLineEdit* m_search = nullptr;
    QWidget* m_tokens = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_showAll = nullptr;
};

} // namespace tarnel
