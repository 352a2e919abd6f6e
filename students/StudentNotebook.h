#pragma once

#include "platform/AtomicFile.h"
#include "platform/QmlSingletons.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <vector>

namespace quillo {

// One thing a student remembers of the teacher and their story, written by the model through a
// tool or by the teacher by hand.
struct MemoryEntry {
    QString id;           // "m<number>", unique within its notebook
    QString text;         // outside text: shown as plain text only
    QString chatTileUID;  // the chat it came from, "" when the teacher wrote it
    qint64 time = 0;      // the last change, ms since 1970
    bool pinned = false;

    bool operator==(const MemoryEntry&) const = default;
};

// The notebook of one student, shared by every chat with her: `Memory/<student id>.json` below
// the data root, a JSON array of entries in the order written.
class StudentNotebook : public QObject {
    Q_OBJECT
public:
    static constexpr int maxEntries = 200;
    static constexpr int maxCharacters = 300;  // per entry, in characters (code points)
    static constexpr qint64 maxFileBytes = 8 * 1024 * 1024;

    struct Change {
        bool ok = true;
        QString error;      // why not, when !ok, in words the model and the teacher can act on
        QString id;         // the entry added or changed
        bool full = false;  // refused because the notebook holds maxEntries already
    };

    // Reads the file at `path`: a missing one is an empty notebook, an unreadable one opens empty
    // and is kept under a free damaged-copy name before the first save over it.
    StudentNotebook(qint64 studentId, QString path, QObject* parent = nullptr);

    qint64 studentId() const { return m_studentId; }
    const QString& path() const { return m_path; }
    const std::vector<MemoryEntry>& entries() const { return m_entries; }
    const MemoryEntry* entry(const QString& id) const;
    bool wasUnreadable() const { return m_unreadable; }

    // Adds an entry, or gives `replaceId` this text and source chat. Refused: an empty text, a
    // text over maxCharacters, an addition to a full notebook, an id the notebook does not hold.
    Change remember(const QString& text, const QString& chatTileUID, const QString& replaceId = {});
    // The teacher's correction: a new text, the entry keeps its source chat.
    Change edit(const QString& id, const QString& text);
    Change forget(const QString& id);
    Change setPinned(const QString& id, bool pinned);

    // Reads the file again, for when the data under it was replaced (a restore, an import, data
    // cleared): what is in memory is dropped.
    void reload();

    // The ids of up to `limit` entries that share the most with `text` (letters and digits, runs of
    // characters and pairs of them for scripts without spaces, whole words otherwise; rarer ones weigh more), best
    // first, newer first among equals. None share anything: none.
    QStringList relevantIds(const QString& text, int limit = 20) const;

    // Writes the notebook as it is now. Saves of one notebook go in order through the serialised
    // atomic write; the newest content always lands.
    QCoro::Task<WriteResult> save();

signals:
    void changed();

private:
    MemoryEntry* find(const QString& id);
    QString nextId() const;
    Change checked(const QString& text) const;
    const std::vector<quint32>& unitsOf(const MemoryEntry& entry) const;

    qint64 m_studentId;
    QString m_path;
    std::vector<MemoryEntry> m_entries;
    bool m_unreadable = false;
    // The relevance units of each entry's text, made when first asked for: id -> (text, units).
    mutable std::map<QString, std::pair<QString, std::vector<quint32>>> m_units;
};

// Every student's notebook, one shared object each, made on first use: two chats with the same
// student running at once change the same notebook and never lose each other's entries.
class StudentNotebooks : public QObject, public ProvidedSingleton<StudentNotebooks> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // `root` is the data root the notebooks live below; empty means the running one. No default
    // for it: QML must take the shared instance from create(), not build a registry of its own.
    explicit StudentNotebooks(QString root, QObject* parent = nullptr) : QObject(parent), m_root(std::move(root)) {}

    std::shared_ptr<StudentNotebook> of(qint64 studentId);
    static QString pathOf(qint64 studentId, const QString& root = {});
    // Every open notebook reads its file again.
    void reloadAll();

    // Opens the student's notebook screen ("学生记忆").
    Q_INVOKABLE void openNotebook(qint64 studentId);

private:
    QString m_root;
    std::map<qint64, std::shared_ptr<StudentNotebook>> m_open;
};

// The part of a system message that brings the notebook, the same in every chat with the
// student: its heading, then the pinned entries, then those of `relevantIds` (best first), then
// the most recent, each entry whole and only while it fits in `budget` characters with the
// heading. Each line carries the entry's id, so the model can replace or forget it. "" for an
// empty notebook.
QString notebookPrompt(const StudentNotebook& notebook, const QStringList& relevantIds = {}, int budget = 2000);

}  // namespace quillo
