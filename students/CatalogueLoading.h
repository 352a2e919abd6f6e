#pragma once

#include "students/StudentCatalogue.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace quillo {

class WikiSync;

// A start-up loader: completes with the error text when it failed, nothing when it worked.
using LoaderResult = std::optional<QString>;
struct NamedLoader {
    QString label;  // used in "加载<label>失败" messages
    std::function<QCoro::Task<LoaderResult>()> run;
};

struct LoadingOptions {
    QString shippedCatalogue = QStringLiteral(":/assets/students.json");
    QString functionalStudents = QStringLiteral(":/assets/datas/chatTools.json");
    QString shippedAppData = QStringLiteral(":/assets/datas/appDatas.json");
    // Loaders that run before the three of the catalogue, in order (the chat list's goes here).
    std::vector<NamedLoader> leadingLoaders;
    bool fetchRemoteAppData = true;
    // Started in the background once loaded, when given.
    WikiSync* wikiSync = nullptr;
    // Started without waiting once the loaded flag is set (the automatic backup goes here).
    std::vector<std::function<void()>> afterLoaded;
};

// The whole start-up loading of the catalogue, ending with the catalogue's loaded flag.
// Never throws; every step reports its own failure.
QCoro::Task<void> runLoadingSequence(StudentCatalogue& catalogue, LoadingOptions options = {});

// --- the steps, each usable alone

// The cache in the data root's Resources folder. Returns the number of students loaded.
int readCatalogueCache(StudentCatalogue& catalogue);
QString catalogueCachePath();
QString catalogueCacheVersionPath();
inline constexpr auto catalogueCacheVersion = "3";

// Every element with an integer id that reads as a record goes into the map, its birthday into
// the list; the others are skipped silently.
void storeCatalogueElements(const Json& list, StudentMap& students, BirthdayList& birthdays, const QDate& today);
// A catalogue file (JSON array of records) into the catalogue map and birthdays; failing
// elements are skipped. Shows "学生数据加载失败:" + error when the file cannot be read.
void loadShippedCatalogue(StudentCatalogue& catalogue, const QString& path);
// Logs "功能性学生加载失败: " + error on any failure.
void loadFunctionalStudents(StudentCatalogue& catalogue, const QString& path);
void ensureUnknownStudent(StudentCatalogue& catalogue);
// Sets the school list from the file when it is still empty; failures are ignored.
void loadShippedSchoolList(StudentCatalogue& catalogue, const QString& path);
// Builds the sticker student and gives the lost-student placeholder release 0.
void installStickerStudent(StudentCatalogue& catalogue);

// Our server's application-data file: keeps a local copy (written, never read) and replaces the
// school list.
QString remoteAppDataAddress();
QCoro::Task<void> fetchRemoteAppData(StudentCatalogue& catalogue);

// The loaders of the user's own student data.
QCoro::Task<LoaderResult> loadCustomStudents(StudentCatalogue& catalogue);
QCoro::Task<LoaderResult> loadNicknames(StudentCatalogue& catalogue);
QCoro::Task<LoaderResult> loadUsualStudents(StudentCatalogue& catalogue);
// Runs a loader and reports its failure with a debug line and a Toast.
QCoro::Task<void> runWrappedLoader(NamedLoader loader);

}  // namespace quillo
