/*
 * Reads JSON documents whole and hands saves to the file writer. Reading reports failure by
 * throwing JsonReadError; a save asks clearForOverwrite first and turns a refusal into a failed
 * WriteResult. The two save routes differ in when encoding happens: text is passed on as it is, a
 * value travels as a producer that calls encodeJson when it is run.
 */
#include "store/JsonStore.h"

#include "platform/BoundedJson.h"
#include "store/DamagedFile.h"
#include "store/DataPaths.h"
#include "store/JsonText.h"

#include <QFile>

#include <memory>

namespace quillo {
namespace {

constexpr WriteOptions kSaveOptions{3, false};

// Takes the reason by value so the task owns its text; the caller's clearance is gone once the
// save function returns.
QCoro::Task<WriteResult> refused(QString reason) { co_return WriteResult{false, std::move(reason)}; }

}  // namespace

nlohmann::ordered_json readJson(const QString& path, QByteArray* textOut) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw JsonReadError(path, "cannot read " + utf8(path) + ": " + utf8(file.errorString()));
    const QByteArray text = file.readAll();
    // readAll has no error result of its own, so a read that failed before the first byte would
    // otherwise pass as an empty file and yield {}.
    if (file.error() != QFileDevice::NoError)
        throw JsonReadError(path, "cannot read " + utf8(path) + ": " + utf8(file.errorString()));
    // Filled before parsing, so the caller has the bytes even when the parse below throws.
    if (textOut) *textOut = text;
    if (text.isEmpty()) return nlohmann::ordered_json::object();
    try {
        return parseBoundedJson(text);
    } catch (const std::exception& e) {
        throw JsonReadError(path, "invalid JSON in " + utf8(path) + ": " + e.what());
    }
}

QByteArray encodeJson(const nlohmann::ordered_json& value) {
    const std::string text = value.dump(-1, ' ', false);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QCoro::Task<WriteResult> saveJsonToPath(QString path, QByteArray text) {
    if (const OverwriteClearance clearance = clearForOverwrite(path); !clearance.allowed)
        return refused(clearance.refusal);
    return writeFileSerialized(std::move(path), std::move(text), kSaveOptions);
}

QCoro::Task<WriteResult> saveJson(QString folder, QString fileName, QByteArray text) {
    return saveJsonToPath(dataPath(folder, fileName), std::move(text));
}

namespace detail {
QCoro::Task<WriteResult> saveJsonValueToPath(QString path, nlohmann::ordered_json value) {
    if (const OverwriteClearance clearance = clearForOverwrite(path); !clearance.allowed)
        return refused(clearance.refusal);
    // std::function wants a copyable callable; the document is shared, never copied.
    auto document = std::make_shared<const nlohmann::ordered_json>(std::move(value));
    // An encoding failure, such as a string with invalid UTF-8, surfaces when the producer runs,
    // not when the save is requested.
    ContentProducer encode = [document] {
        try {
            return encodeJson(*document);
        } catch (const nlohmann::json::exception& e) {
            throw std::runtime_error(std::string("cannot encode JSON: ") + e.what());
        }
    };
    return writeFileSerialized(std::move(path), std::move(encode), kSaveOptions);
}
}  // namespace detail

}  // namespace quillo
