/*
 * Gives the student tests a data root below the temporary home, a recorder for debug lines, plain
 * file helpers and ready-made catalogue JSON.
 */
#pragma once

#include "platform/DebugLog.h"
#include "store/DataPaths.h"
#include "students/EStudent.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace quillo::test {

// Captures debug lines for the lifetime of the object.
struct LogCapture {
    QStringList lines;
    LogCapture() {
        // The sink holds this object's address, so a capture must stay where it was built until
        // the destructor puts an empty sink in its place.
        setDebugLogSink([this](const QString& l) { lines.append(l); });
    }
    ~LogCapture() { setDebugLogSink({}); }
    bool has(const QString& line) const { return lines.contains(line); }
};

// A fresh data root below the temporary home.
inline QString freshDataRoot(const QString& name) {
    const QString root = TempHome::makeDir(name) + QStringLiteral("/Quillo-AI");
    QDir().mkpath(root);
    DataRoot::set(root);
    return root;
}

inline void writeText(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

inline QByteArray readText(const QString& path) {
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one, which reads as no
    // bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A released catalogue student in the form the catalogue files use.
inline Json catalogueStudent(qint64 id, const std::string& given, const std::string& month = "04",
                             const std::string& day = "21", int release = 0) {
    // The wiki id is derived from the local one, so id 100 gets kivoId 10100.
    return Json{{"id", id},
                {"kivoId", id + 10000},
                {"familyName", {{"nm", "家"}, {"cn", "家"}}},
                {"givenName", {{"nm", given}, {"cn", given}}},
                {"avatar", "//img/a.png"},
                {"birthday", {{"month", month}, {"day", day}}},
                {"release", release},
                {"school", 0}};
}

inline Json catalogueOf(int count, qint64 firstId = 100) {
    // Starts as an array so that a count of 0 gives [] and not null.
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(catalogueStudent(firstId + i, "学生" + std::to_string(i)));
    return list;
}

}  // namespace quillo::test
