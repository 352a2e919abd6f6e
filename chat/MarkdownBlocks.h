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

// A long Markdown text drawn a block at a time, from its end: setting the text shows its last
// blocks, and each step() adds the blocks before them, about `charactersPerStep` characters a
// step. A view that makes one editor per row lays out a long message over several frames
// instead of all in one, and a reader at the end sees the end first. Role `block`.
class SteppedMarkdown : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool complete READ complete NOTIFY completeChanged)
public:
    static constexpr qsizetype charactersPerStep = 500;

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString text() const { return m_text; }
    void setText(const QString& text);
    bool complete() const { return m_first == 0; }
    // Shows the blocks before those shown, up to the step's characters (at least one block).
    Q_INVOKABLE void step();

signals:
    void textChanged();
    void completeChanged();

private:
    // The start of the blocks to show with those from `end` on: back while within one step.
    qsizetype stepStart(qsizetype end) const;

    QString m_text;
    QStringList m_blocks;
    qsizetype m_first = 0;  // the first block shown
};

}  // namespace quillo
