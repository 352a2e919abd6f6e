#pragma once

#include <QAbstractListModel>
#include <QChar>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace quillo {

// Where Markdown blocks begin: after a blank line outside a fenced code block, at a line that is
// not indented and, after a list, not another item of it (those belong to the block before). A
// block drawn alone looks as it does inside the whole text.
struct MarkdownBlockScan {
    // Where the next unscanned line begins, whether a fence is open (its character and length),
    // whether the previous line was blank, whether the last block is a list, and the start of
    // the last block found so far.
    qsizetype lineStart = 0;
    QChar fenceChar;
    qsizetype fenceLength = 0;
    qsizetype fenceLineStart = 0;  // where the open fence's line begins
    bool previousBlank = false;
    bool inList = false;
    qsizetype blockStart = 0;
};

// Scans the complete lines of `text` from `scan.lineStart`; gives the start of the last block,
// counting the incomplete last line when it already shows that it starts a block.
qsizetype advanceMarkdownBlocks(const QString& text, MarkdownBlockScan& scan);

// Where the last Markdown block of a text begins.
qsizetype lastBlockStart(const QString& text);

// The text without the blanks and line ends at its end.
QString withoutTrailingSpace(QStringView text);

// The text cut into its blocks, each without its trailing blank lines; blocks of blanks only are
// left out.
QStringList markdownBlocks(const QString& text);

// A long Markdown text drawn a block at a time: setting the text shows its last blocks (or its
// first, `fromStart`), and each step() adds the blocks next to them, about `charactersPerStep`
// characters a step, before those shown or, from the start, after them. A view that makes one
// editor per row lays out a long message over several frames instead of all in one: a reader at
// the end sees the end first, and one scrolling down onto the message sees its start, with the
// rest growing out of sight. Role `block`.
class SteppedMarkdown : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool fromStart READ fromStart WRITE setFromStart NOTIFY fromStartChanged)
    Q_PROPERTY(bool complete READ complete NOTIFY completeChanged)
public:
    static constexpr qsizetype charactersPerStep = 500;

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString text() const { return m_text; }
    void setText(const QString& text);
    bool fromStart() const { return m_fromStart; }
    // Before the first step it chooses the blocks shown first; after, where the next steps add.
    void setFromStart(bool fromStart);
    bool complete() const { return m_first == 0 && m_end == m_blocks.size(); }
    // Shows the blocks next to those shown, up to the step's characters (at least one block):
    // towards the start, or from the start towards the end; the other way once one end is shown.
    Q_INVOKABLE void step();

signals:
    void textChanged();
    void fromStartChanged();
    void completeChanged();

private:
    // The start of the blocks to show with those from `end` on: back while within one step.
    qsizetype stepStart(qsizetype end) const;
    // The end of the blocks to show with those before `start`: on while within one step.
    qsizetype stepEnd(qsizetype start) const;
    // The blocks shown first, after a new text or a new direction.
    void showFirstStep();

    QString m_text;
    QStringList m_blocks;
    bool m_fromStart = false;
    bool m_stepped = false;  // a step has run since the text was set
    qsizetype m_first = 0;   // the first block shown
    qsizetype m_end = 0;     // after the last block shown
};

}  // namespace quillo
