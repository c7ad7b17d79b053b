#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnel {

// The icons of storage rows by file type. A path's type is looked up off the main
// thread (it may read the file's first bytes); each type's icon is made once.
// Until a path's type is known the rows draw a plain document.
class StorageFileIcons : public QObject {
    Q_OBJECT

public:
    static StorageFileIcons& shared();

    // The icon of the path's type, or a null icon while the type is being looked up or when the
    // icon theme has none for it.
    QIcon icon(const std::string& path);

signals:
    void iconsChanged();

private:
    struct TypeIcon {
        QString name;
        QString generic;
    };
    void lookUp();
    void store(const std::vector<std::pair<std::string, TypeIcon>>& found);
    QIcon iconOfType(const TypeIcon& type);

    std::unordered_map<std::string, QString> m_typeOfPath;
    std::map<QString, QIcon> m_iconOfType;
    std::vector<std::string> m_waiting;
    bool m_lookupScheduled = false;
};

} // namespace tarnel
