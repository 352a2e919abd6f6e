#include "chat/MarkdownBlocks.h"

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
    return fenceOf(line, c, length) && c == fenceChar && length >= openLength && isBlank(line.trimmed().mid(length));
}

// Takes one complete line (without its line end) into the scan; moves `blockStart` to it when
// it begins a block.
void scanLine(QStringView line, MarkdownBlockScan& scan) {
    if (line.endsWith(u'\r')) line.chop(1);
    if (scan.fenceLength > 0) {
        if (closesFence(line, scan.fenceChar, scan.fenceLength)) scan.fenceLength = 0;
        scan.previousBlank = false;
        return;
    }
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
        scan.fenceLineStart = scan.lineStart;
    }
    scan.previousBlank = isBlank(line);
}

}  // namespace

QString withoutTrailingSpace(QStringView text) {
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    return text.toString();
}

qsizetype advanceMarkdownBlocks(const QString& text, MarkdownBlockScan& scan) {
    const QStringView all(text);
    while (true) {
        const qsizetype end = text.indexOf(u'\n', scan.lineStart);
        if (end < 0) break;
        scanLine(all.mid(scan.lineStart, end - scan.lineStart), scan);
        scan.lineStart = end + 1;
    }
    if (scan.fenceLength == 0 && scan.previousBlank && scan.lineStart > 0 &&
        surelyBeginsBlock(all.mid(scan.lineStart), scan.inList))
        return scan.lineStart;
    return scan.blockStart;
}

qsizetype lastBlockStart(const QString& text) {
    MarkdownBlockScan scan;
    return advanceMarkdownBlocks(text, scan);
}

QStringList markdownBlocks(const QString& text) {
    const QStringView all(text);
    QStringList blocks;
    const auto add = [&](qsizetype from, qsizetype to) {
        QString block = withoutTrailingSpace(all.mid(from, to - from));
        if (!block.trimmed().isEmpty()) blocks.append(std::move(block));
    };
    MarkdownBlockScan scan;
    qsizetype start = 0;
    while (scan.lineStart < text.size()) {
        qsizetype end = text.indexOf(u'\n', scan.lineStart);
        if (end < 0) end = text.size();
        scanLine(all.mid(scan.lineStart, end - scan.lineStart), scan);
        if (scan.blockStart != start) {
            add(start, scan.blockStart);
            start = scan.blockStart;
        }
        scan.lineStart = end + 1;
    }
    add(start, text.size());
    return blocks;
}

int SteppedMarkdown::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_end - m_first);
}

QVariant SteppedMarkdown::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    return role == Qt::DisplayRole ? QVariant(m_blocks[m_first + index.row()]) : QVariant();
}

QHash<int, QByteArray> SteppedMarkdown::roleNames() const { return {{Qt::DisplayRole, "block"}}; }

qsizetype SteppedMarkdown::stepStart(qsizetype end) const {
    qsizetype start = end;
    qsizetype characters = 0;
    while (start > 0 && (start == end || characters + m_blocks[start - 1].size() <= charactersPerStep)) {
        --start;
        characters += m_blocks[start].size();
    }
    return start;
}

qsizetype SteppedMarkdown::stepEnd(qsizetype start) const {
    qsizetype end = start;
    qsizetype characters = 0;
    while (end < m_blocks.size() && (end == start || characters + m_blocks[end].size() <= charactersPerStep)) {
        characters += m_blocks[end].size();
        ++end;
    }
    return end;
}

void SteppedMarkdown::showFirstStep() {
    if (m_fromStart) {
        m_first = 0;
        m_end = stepEnd(0);
    } else {
        m_end = m_blocks.size();
        m_first = stepStart(m_end);
    }
    m_stepped = false;
}

void SteppedMarkdown::setText(const QString& text) {
    if (text == m_text) return;
    const bool wasComplete = complete();
    beginResetModel();
    m_text = text;
    m_blocks = markdownBlocks(text);
    showFirstStep();
    endResetModel();
    emit textChanged();
    if (complete() != wasComplete) emit completeChanged();
}

void SteppedMarkdown::setFromStart(bool fromStart) {
    if (fromStart == m_fromStart) return;
    m_fromStart = fromStart;
    emit fromStartChanged();
    // Set with the text, as a view sets its values one after the other: the first step follows.
    if (!m_stepped && !complete()) {
        beginResetModel();
        showFirstStep();
        endResetModel();
    }
}

void SteppedMarkdown::step() {
    if (complete()) return;
    m_stepped = true;
    if ((m_fromStart && m_end < m_blocks.size()) || m_first == 0) {
        const qsizetype end = stepEnd(m_end);
        beginInsertRows({}, rowCount(), static_cast<int>(rowCount() + end - m_end - 1));
        m_end = end;
        endInsertRows();
    } else {
        const qsizetype first = stepStart(m_first);
        beginInsertRows({}, 0, static_cast<int>(m_first - first - 1));
        m_first = first;
        endInsertRows();
    }
    if (complete()) emit completeChanged();
}

}  // namespace quillo
