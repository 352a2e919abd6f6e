#pragma once

#include "platform/AtomicFile.h"

#include <QObject>
#include <QString>
#include <QStringList>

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

    struct Change {
        bool ok = true;
        QString error;  // why not, when !ok, in words the model and the teacher can act on
        QString id;     // the entry added or changed
    };

    // Reads the file at `path`: a missing one is an empty notebook, an unreadable one opens empty
    // and is kept under a free damaged-copy name before the first save over it.
    StudentNotebook(qint64 studentId, QString path, QObject* parent = nullptr);

    qint64 studentId() const { return m_studentId; }
    const std::vector<MemoryEntry>& entries() const { return m_entries; }
    const MemoryEntry* entry(const QString& id) const;
    bool wasUnreadable() const { return m_unreadable; }

    // Adds an entry, or gives `replaceId` this text. Refused: an empty text, a text over
    // maxCharacters, an addition to a full notebook, an id the notebook does not hold.
    Change remember(const QString& text, const QString& chatTileUID, const QString& replaceId = {});
    Change forget(const QString& id);
    Change setPinned(const QString& id, bool pinned);

    // Writes the notebook as it is now. Saves of one notebook go in order through the serialised
    // atomic write; the newest content always lands.
    QCoro::Task<WriteResult> save();

signals:
    void changed();

private:
    MemoryEntry* find(const QString& id);
    QString nextId() const;

    qint64 m_studentId;
    QString m_path;
    std::vector<MemoryEntry> m_entries;
    bool m_unreadable = false;
};

// Every student's notebook, one shared object each, made on first use: two chats with the same
// student running at once change the same notebook and never lose each other's entries.
class StudentNotebooks {
public:
    // `root` is the data root the notebooks live below; empty means the running one.
    explicit StudentNotebooks(QString root = {}) : m_root(std::move(root)) {}

    std::shared_ptr<StudentNotebook> of(qint64 studentId);
    static QString pathOf(qint64 studentId, const QString& root = {});

private:
    QString m_root;
    std::map<qint64, std::shared_ptr<StudentNotebook>> m_open;
};

// The part of a system message that brings the notebook, the same in every chat with the
// student: its heading, then the pinned entries, then those of `relevantIds` (best first), then
// the most recent, each entry whole and only while it fits in `budget` characters with the
// heading. "" for an empty notebook.
QString notebookPrompt(const StudentNotebook& notebook, const QStringList& relevantIds = {}, int budget = 2000);

}  // namespace quillo
