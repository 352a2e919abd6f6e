#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "chat/MarkdownBlocks.h"

namespace quillo {

// The finished blocks of a reply being written, one row (role `block`) for each piece that
// settled at once. Rows are only ever added while the reply grows, so a view draws each
// finished block once; a replaced text resets the list.
class DraftBlockList : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void append(const QString& block);
    void clear();

private:
    QStringList m_blocks;
};

// The reply being written, split before its last Markdown block for the bubble that draws it.
// Appended text is scanned from where the last scan stopped; `settled` is announced only when it
// changes. A code fence that stays open (a long listing, or one never closed) would make the
// block being written grow with every line and be laid out whole on every frame: once the lines
// written since the last chunk exceed `codeChunkChars`, its complete lines settle as a finished
// row of their own, closed with the fence, and `tail` goes on with the fence's opening line and
// the lines since.
class DraftBlocks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString settled READ settled NOTIFY settledChanged)
    Q_PROPERTY(QString tail READ tail NOTIFY tailChanged)
    // The finished blocks as they settled: drawing them apart keeps the cost of a new block
    // to that block, not to everything written so far.
    Q_PROPERTY(quillo::DraftBlockList* finished READ finished CONSTANT)
public:
    static constexpr qsizetype codeChunkChars = 1000;

    using QObject::QObject;

    DraftBlockList* finished() { return &m_finished; }

    QString text() const { return m_text; }
    void setText(const QString& text);
    // The finished blocks without their trailing blank lines, and the block being written.
    QString settled() const { return m_settled; }
    QString tail() const { return m_tail; }

signals:
    void textChanged();
    void settledChanged();
    void tailChanged();

private:
    QString m_text;
    QString m_settled;
    QString m_tail;
    void settle(const QString& piece);

    MarkdownBlockScan m_scan;       // kept between appends
    qsizetype m_blockStart = 0;     // where the block being written begins
    qsizetype m_settledLength = 0;  // how much of the text the finished rows hold
    DraftBlockList m_finished;
    // The open fence whose lines settle in chunks: the start of its block, and its opening line;
    // a negative start when none has settled.
    qsizetype m_chunkedBlock = -1;
    QString m_fenceOpener;
};

}  // namespace quillo
