#pragma once

#include "platform/PreferenceStore.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace quillo {

class SettingsImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The Settings.json form of the preference store: every key with its typed value, compact.
// Secrets (the sign-in token and every provider API key) never leave the device this way.
class SettingsFile {
public:
    explicit SettingsFile(PreferenceStore& store) : m_store(store) {}

    // The compact Settings.json text of the store, in store order, without secrets.
    QByteArray exportText();
    // Writes <folder>/Users/Settings.json; every failure ends it silently.
    QCoro::Task<void> exportToFolder(QString folder);
    // Reads <folder>/Users/Settings.json when present; every failure ends it silently and the
    // members already written stay written.
    QCoro::Task<void> importFromFolder(QString folder);
    // The same typed import for a file given directly; failures reach the caller as
    // SettingsImportError.
    QCoro::Task<void> importFromFile(QString file);

private:
    QCoro::Task<void> importText(QByteArray text);

    PreferenceStore& m_store;
};

}  // namespace quillo
