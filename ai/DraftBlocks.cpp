#include "ai/DraftBlocks.h"

namespace quillo {

namespace {

bool isBlank(QStringView line) { return line.trimmed().isEmpty(); }

// A bullet ("-", "*", "+") or an ordered marker ("12." or "12)") followed by a blank or the
// end of the line.
bool isListItem(QStringView line) {
    if (line.isEmpty()) return false;
    const QChar first = line.front();
    if (first == u'-' || first == u'*' || first == u'+') return line.size() == 1 || line[1].isSpace();
    qsizetype digits = 0;
    while (digits < line.size() && digits < 10 && line[digits].isDigit()) ++digits;
    if (digits == 0 || digits >= line.size()) return false;
    if (line[digits] != u'.' && line[digits] != u')') return false;
    return digits + 1 == line.size() || line[digits + 1].isSpace();
}

// Whether a line after a blank line begins a block of its own: an indented line continues the
// block before, and so does another item of a list.
bool beginsBlock(QStringView line, bool inList) {
    return !line.isEmpty() && !line.front().isSpace() && !(inList && isListItem(line));
}

// While the last line is still arriving, its first character may already settle the question:
// after a list only one that can start neither an indentation nor a list marker does.
bool surelyBeginsBlock(QStringView partialLine, bool inList) {
    if (partialLine.isEmpty()) return false;
    const QChar first = partialLine.front();
    if (first.isSpace()) return false;
    return !inList || (!first.isDigit() && first != u'-' && first != u'*' && first != u'+');
}

// A fence line: up to three blanks, then at least three backticks or tildes.
bool fenceOf(QStringView line, QChar& fenceChar, qsizetype& length) {
    qsizetype i = 0;
    while (i < line.size() && i < 3 && line[i] == u' ') ++i;
    if (i >= line.size() || (line[i] != u'`' && line[i] != u'~')) return false;
    const QChar c = line[i];
    qsizetype n = 0;
    while (i + n < line.size() && line[i + n] == c) ++n;
    if (n < 3) return false;
    fenceChar = c;
    length = n;
    return true;
}

// Closes the open fence: the same character, at least as many, nothing else but blanks.
bool closesFence(QStringView line, QChar fenceChar, qsizetype openLength) {
    QChar c;
    qsizetype length = 0;
    return fenceOf(line, c, length) && c == fenceChar && length >= openLength &&
           isBlank(line.trimmed().mid(length));
}

}  // namespace

qsizetype DraftBlocks::advance(const QString& text, Scan& scan) {
    const QStringView all(text);
    while (true) {
        const qsizetype end = text.indexOf(u'\n', scan.lineStart);
        if (end < 0) break;
        QStringView line = all.mid(scan.lineStart, end - scan.lineStart);
        if (line.endsWith(u'\r')) line.chop(1);
        if (scan.fenceLength > 0) {
            if (closesFence(line, scan.fenceChar, scan.fenceLength)) scan.fenceLength = 0;
            scan.previousBlank = false;
        } else {
            if (scan.lineStart == 0) {
                scan.inList = isListItem(line);
            } else if (scan.previousBlank && beginsBlock(line, scan.inList)) {
                scan.blockStart = scan.lineStart;
                scan.inList = isListItem(line);
            }
            QChar c;
            qsizetype length = 0;
            if (fenceOf(line, c, length)) {
                scan.fenceChar = c;
                scan.fenceLength = length;
            }
            scan.previousBlank = isBlank(line);
        }
        scan.lineStart = end + 1;
    }
    if (scan.fenceLength == 0 && scan.previousBlank && scan.lineStart > 0 &&
        surelyBeginsBlock(all.mid(scan.lineStart), scan.inList))
        return scan.lineStart;
    return scan.blockStart;
}

qsizetype lastBlockStart(const QString& text) {
    DraftBlocks::Scan scan;
    return DraftBlocks::advance(text, scan);
}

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

namespace {

QString withoutTrailingSpace(QString text) {
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    return text;
}

}  // namespace

void DraftBlocks::setText(const QString& text) {
    if (text == m_text) return;
    // Text that only grew keeps the scan; anything else starts it again.
    const bool grew = text.startsWith(m_text);
    if (!grew) m_scan = Scan{};
    m_text = text;
    const qsizetype start = advance(m_text, m_scan);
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
