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

void DraftBlocks::setText(const QString& text) {
    if (text == m_text) return;
    // Text that only grew keeps the scan; anything else starts it again.
    const bool grew = text.startsWith(m_text);
    if (!grew) m_scan = MarkdownBlockScan{};
    m_text = text;
    const qsizetype start = advanceMarkdownBlocks(m_text, m_scan);
    QString tail = m_text.mid(start);
    emit textChanged();
    // The finished blocks only change when another block begins (or the text was replaced).
    if (!grew || start != m_settledLength) {
        if (!grew || start < m_settledLength) {
            m_finished.clear();
            m_settledLength = 0;
        }
        const QString piece = withoutTrailingSpace(m_text.mid(m_settledLength, start - m_settledLength));
        if (!piece.trimmed().isEmpty()) m_finished.append(piece);
        m_settledLength = start;
        QString settled = withoutTrailingSpace(m_text.left(start));
        if (settled != m_settled) {
            m_settled = std::move(settled);
            emit settledChanged();
        }
    }
    if (tail != m_tail) {
        m_tail = std::move(tail);
        emit tailChanged();
    }
}

}  // namespace quillo
