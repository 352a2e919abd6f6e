#pragma once

#include <QString>
#include <QStringList>

namespace quillo {

// The per-user data root, fixed once at start and held for the run.
class DataRoot {
public:
    static void set(const QString& path);
    static QString path();  // empty until set
};

// The profile folder: USERPROFILE when set, else the home folder. Empty when neither is known.
QString profileFolder();
// The profile folder joined with "Quillo-AI" (empty when the profile folder is unknown).
QString resolveDataRootPath();
// The folder of older editions: the profile folder joined with "Quillo".
QString legacyDataPath();

// The data root joined with folder and file names.
QString dataPath(const QStringList& parts);
inline QString dataPath(const QString& folder, const QString& name) { return dataPath(QStringList{folder, name}); }

// Joins path parts with the platform separator Qt uses internally.
QString joinPath(const QString& base, const QStringList& parts);

}  // namespace quillo
