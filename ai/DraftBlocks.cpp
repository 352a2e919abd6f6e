#include "ai/DraftBlocks.h"

namespace quillo {

int DraftBlockList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_blocks.size());
}

QVariant DraftBlockList::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    return role == Qt::DisplayRole ? QVariant(m_blocks[index.row()]) : QVariant();
}

QHash<int, QByteArray> DraftBlockList::roleNames() const { return {{Qt::DisplayRole, "block"}}; }

void DraftBlockList::append(const QString& block) {
    const int row = static_cast<int>(m_blocks.size());
    beginInsertRows({}, row, row);
    m_blocks.append(block);
    endInsertRows();
}

void DraftBlockList::clear() {
    if (m_blocks.isEmpty()) return;
    beginResetModel();
    m_blocks.clear();
    endResetModel();
}

void DraftBlocks::settle(const QString& piece) {
    const QString block = withoutTrailingSpace(piece);
    if (!block.trimmed().isEmpty()) m_finished.append(block);
}

void DraftBlocks::setText(const QString& text) {
    if (text == m_text) return;
    // Text that only grew keeps the scan; anything else starts it again.
    const bool grew = text.startsWith(m_text);
    if (!grew) {
        m_scan = MarkdownBlockScan{};
        m_finished.clear();
        m_settledLength = 0;
        m_chunkedBlock = -1;
    }
    m_text = text;
    const qsizetype start = advanceMarkdownBlocks(m_text, m_scan);
    emit textChanged();

    // A chunked code block has ended: the rest of it settles under its opening line.
    if (m_chunkedBlock >= 0 && start != m_chunkedBlock) {
        settle(m_fenceOpener + QLatin1Char('\n') + m_text.mid(m_settledLength, start - m_settledLength));
        m_settledLength = start;
        m_chunkedBlock = -1;
    }
    // Another block has begun: the one before it is finished.
    if (m_chunkedBlock < 0 && start > m_settledLength) {
        settle(m_text.mid(m_settledLength, start - m_settledLength));
        m_settledLength = start;
    }
    // A fence still open in the block being written settles its complete lines in chunks.
    const qsizetype linesEnd = m_scan.lineStart;  // after the last complete line
    if (m_scan.fenceLength > 0 && linesEnd > m_scan.fenceLineStart && linesEnd - m_settledLength > codeChunkChars) {
        if (m_chunkedBlock < 0) {
            m_chunkedBlock = start;
            const qsizetype openerEnd = m_text.indexOf(QLatin1Char('\n'), m_scan.fenceLineStart);
            m_fenceOpener =
                withoutTrailingSpace(QStringView(m_text).mid(m_scan.fenceLineStart, openerEnd - m_scan.fenceLineStart));
        }
        // Closed at the opening line's indent, so a fence inside a list item closes there.
        qsizetype indent = 0;
        while (indent < m_fenceOpener.size() && m_fenceOpener.at(indent) == QLatin1Char(' ')) ++indent;
        const QString closer = QString(indent, QLatin1Char(' ')) + QString(m_scan.fenceLength, m_scan.fenceChar);
        if (m_settledLength == m_chunkedBlock) {
            settle(m_text.mid(m_settledLength, linesEnd - m_settledLength) + closer);
        } else {
            settle(m_fenceOpener + QLatin1Char('\n') + m_text.mid(m_settledLength, linesEnd - m_settledLength) +
                   closer);
        }
        m_settledLength = linesEnd;
    }

    // The text before the last block changes only when another block begins.
    if (!grew || start != m_blockStart) {
        m_blockStart = start;
        QString settled = withoutTrailingSpace(QStringView(m_text).left(start));
        if (settled != m_settled) {
            m_settled = std::move(settled);
            emit settledChanged();
        }
    }
    QString tail =
        m_chunkedBlock >= 0 ? m_fenceOpener + QLatin1Char('\n') + m_text.mid(m_settledLength) : m_text.mid(start);
    if (tail != m_tail) {
        m_tail = std::move(tail);
        emit tailChanged();
    }
}

}  // namespace quillo
