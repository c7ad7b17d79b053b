#pragma once

#include <QWidget>

#include <string>

namespace tarnel {

// The centred placeholder of an empty list: a symbol, a title and an explanation.
class StorageEmpty : public QWidget {
    Q_OBJECT

public:
    StorageEmpty(const std::string& symbol, const QString& title, const QString& detail, QWidget* parent = nullptr);
};

} // namespace tarnel
