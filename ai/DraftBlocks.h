#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillo {

// Where the last Markdown block of a text begins: after a blank line outside a fenced code
// block, at a line that is not indented and, after a list, not another item of it (those
// belong to the block before). A reply being written grows at its end, so everything before that point no longer
// changes and only the rest needs drawing again per piece.
qsizetype lastBlockStart(const QString& text);

// The reply being written, split at lastBlockStart() for the bubble that draws it. Appended
// text is scanned from where the last scan stopped; `settled` is announced only when it changes.
class DraftBlocks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString settled READ settled NOTIFY settledChanged)
    Q_PROPERTY(QString tail READ tail NOTIFY tailChanged)
public:
    using QObject::QObject;

    QString text() const { return m_text; }
    void setText(const QString& text);
    // The finished blocks without their trailing blank lines, and the block being written.
    QString settled() const { return m_settled; }
    QString tail() const { return m_tail; }

    // The scanner's state between appends: where the next unscanned line begins, whether a fence
    // is open (its character and length), whether the previous line was blank, whether the last
    // block is a list, and the start of the last block found so far.
    struct Scan {
        qsizetype lineStart = 0;
        QChar fenceChar;
        qsizetype fenceLength = 0;
        bool previousBlank = false;
        bool inList = false;
        qsizetype blockStart = 0;
    };
    // Scans the complete lines of `text` from `scan.lineStart`; gives the block start counting
    // the incomplete last line when it already shows that it starts a block.
    static qsizetype advance(const QString& text, Scan& scan);

signals:
    void textChanged();
    void settledChanged();
    void tailChanged();

private:
    QString m_text;
    QString m_settled;
    QString m_tail;
    Scan m_scan;
    qsizetype m_settledLength = 0;
};

}  // namespace quillo
