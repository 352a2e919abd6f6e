#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>
#include <variant>

namespace quillo {

// A preference value has one of five kinds.
using PrefValue = std::variant<QString, qint64, double, bool, QStringList>;

enum class PrefKind { Text, Integer, Real, Boolean, TextList };
PrefKind kindOf(const PrefValue& value);

class PreferenceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The key-value preference store: one JSON object file in the user's configuration folder,
// outside the data root. All keys are loaded on first use; reads are served from memory; a
// write changes memory at once and then persists the whole file crash-safely (owner-only).
class PreferenceStore {
public:
    explicit PreferenceStore(QString filePath);

    static QString defaultFilePath();

    QString filePath() const { return m_filePath; }

    // Loads the file on first use. Throws PreferenceError when the file cannot be read or
    // holds something other than an object of typed values; a later call tries again.
    void open();
    bool isOpen() const { return m_open; }

    std::optional<PrefValue> value(const QString& key);
    bool contains(const QString& key);
    // Every key present, in store order.
    QStringList keys();

    QCoro::Task<bool> set(QString key, PrefValue value);
    QCoro::Task<bool> setText(QString key, QString value) { return set(std::move(key), PrefValue{std::move(value)}); }
    QCoro::Task<bool> setInteger(QString key, qint64 value) { return set(std::move(key), PrefValue{value}); }
    QCoro::Task<bool> setReal(QString key, double value) { return set(std::move(key), PrefValue{value}); }
    QCoro::Task<bool> setBoolean(QString key, bool value) { return set(std::move(key), PrefValue{value}); }
    QCoro::Task<bool> setTextList(QString key, QStringList value) {
        return set(std::move(key), PrefValue{std::move(value)});
    }
    QCoro::Task<bool> remove(QString key);
    QCoro::Task<bool> clear();

    // The typed JSON form used on disk and in Settings.json.
    static nlohmann::ordered_json toJson(const PrefValue& value);
    // Throws PreferenceError for null, objects and arrays holding anything but strings.
    static PrefValue fromJson(const nlohmann::ordered_json& value);

private:
    QCoro::Task<bool> persist();

    QString m_filePath;
    bool m_open = false;
    nlohmann::ordered_json m_values = nlohmann::ordered_json::object();
};

}  // namespace quillo
