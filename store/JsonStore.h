#pragma once

#include "platform/AtomicFile.h"
#include "store/DataPaths.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <concepts>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace quillo {

// A data file that is missing, unreadable, not UTF-8 or not JSON.
class JsonReadError : public std::runtime_error {
public:
    JsonReadError(const QString& path, const std::string& message) : std::runtime_error(message), m_path(path) {}
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

// Reads the whole file and decodes it strictly (invalid UTF-8 fails); an empty file reads as {}.
// Objects keep their key order; 1228.0 stays a real number. Throws JsonReadError.
// `text`, when given, receives the file's bytes.
nlohmann::ordered_json readJson(const QString& path, QByteArray* text = nullptr);

// Compact: no indentation, no line breaks, characters outside ASCII as they are.
// Throws nlohmann::json::type_error on a string that is not valid UTF-8.
QByteArray encodeJson(const nlohmann::ordered_json& value);

// The crash-safe write (three attempts 200/400 ms apart), serialised per path. Completes when the
// file holds this text or a newer one; fails with the last error. A file that failed to read in
// this run is first kept under a free damaged-copy name; when that is impossible the save fails
// without writing (store/DamagedFile.h).
QCoro::Task<WriteResult> saveJsonToPath(QString path, QByteArray text);
// The data path of folder and file name, then saveJsonToPath.
QCoro::Task<WriteResult> saveJson(QString folder, QString fileName, QByteArray text);

namespace detail {
QCoro::Task<WriteResult> saveJsonValueToPath(QString path, nlohmann::ordered_json value);
template <typename T>
concept OrderedJson = std::same_as<std::remove_cvref_t<T>, nlohmann::ordered_json>;
}  // namespace detail

// The same for a value, encoded on the file pool so a big document does not hold up the UI thread.
// Pass an rvalue to spare the copy. (A template only so that a string literal picks the text form.)
template <detail::OrderedJson Json>
QCoro::Task<WriteResult> saveJsonToPath(QString path, Json&& value) {
    return detail::saveJsonValueToPath(std::move(path), std::forward<Json>(value));
}
template <detail::OrderedJson Json>
QCoro::Task<WriteResult> saveJson(const QString& folder, const QString& fileName, Json&& value) {
    return detail::saveJsonValueToPath(dataPath(folder, fileName), std::forward<Json>(value));
}

}  // namespace quillo
