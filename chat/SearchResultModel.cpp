/*
 * Turns search results into rows for a QML list and cuts each hit's text down to one highlighted
 * line. setRows replaces the rows and the search terms together inside resetting(), since the
 * snippets depend on both. data() then builds a snippet on each request from the row's text, the
 * terms and the highlight colour, so no rendered text is stored. A new colour therefore only has
 * to announce SnippetRole as changed.
 */
#include "chat/SearchResultModel.h"

#include <algorithm>

namespace quillo {

namespace {

// Characters of context before the match and the most the line shows.
constexpr qsizetype kBefore = 16;
constexpr qsizetype kLength = 120;

}  // namespace

QString searchSnippet(const QString& text, const QStringList& terms, const QColor& highlight) {
    qsizetype first = -1;
    for (const QString& term : terms) {
        const qsizetype at = text.indexOf(term, 0, Qt::CaseInsensitive);
        if (at >= 0 && (first < 0 || at < first)) first = at;
    }
    // A first match at 50 starts the line at 34; a match at 16 or earlier, or none at all, starts
    // it at 0.
    qsizetype start = first > kBefore ? first - kBefore : 0;
    // Never between the two halves of a character.
    if (start > 0 && text[start].isLowSurrogate()) --start;
    qsizetype end = std::min(text.size(), start + kLength);
    // With more text to follow, a high surrogate in last place would lose its other half, so the
    // line ends one unit earlier: 119 instead of 120.
    if (end < text.size() && end > 0 && text[end - 1].isHighSurrogate()) --end;
    QString line = text.mid(start, end - start);
    line.replace(u'\n', u' ').replace(u'\r', u' ').replace(u'\t', u' ');

    // Marks where matches lie, then escapes piece by piece so a match cannot split an entity.
    std::vector<bool> marked(static_cast<std::size_t>(line.size()), false);
    for (const QString& term : terms) {
        // An empty term is found at every position and the search would advance by 0, so the loop
        // below would never end.
        if (term.isEmpty()) continue;
        // Overlapping matches merge: the terms "ab" and "bc" in "abc" mark all three characters
        // and come out as one bold run. The search is in the cut line, so a match that runs past
        // its end is not marked.
        for (qsizetype at = line.indexOf(term, 0, Qt::CaseInsensitive); at >= 0;
             at = line.indexOf(term, at + term.size(), Qt::CaseInsensitive))
            std::fill_n(marked.begin() + at, term.size(), true);
    }
    const QString open = QStringLiteral("<b><font color=\"%1\">").arg(highlight.name(QColor::HexRgb));
    const QString close = QStringLiteral("</font></b>");
    QString out = start > 0 ? QStringLiteral("…") : QString();
    qsizetype i = 0;
    while (i < line.size()) {
        const bool inMatch = marked[static_cast<std::size_t>(i)];
        qsizetype j = i;
        while (j < line.size() && marked[static_cast<std::size_t>(j)] == inMatch) ++j;
        const QString piece = line.mid(i, j - i).toHtmlEscaped();
        out += inMatch ? open + piece + close : piece;
        i = j;
    }
    if (end < text.size()) out += QStringLiteral("…");
    return out;
}

SearchResultModel::SearchResultModel(QObject* parent) : ListModel(parent) {}

int SearchResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant SearchResultModel::data(const QModelIndex& index, int role) const {
    const Row* row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row) return {};
    switch (role) {
    case RowTypeRole:
        return row->chat ? QStringLiteral("chat") : QStringLiteral("hit");
    case ChatTileUIDRole:
        return row->chatTileUID;
    case Qt::DisplayRole:
    case TitleRole:
        return row->title;
    case AvatarRole:
        return row->avatar;
    case HitCountRole:
        return row->hitCount;
    case SnippetRole:
        return row->chat ? QString() : searchSnippet(row->text, m_terms, m_highlight);
    case InThinkingRole:
        return row->inThinking;
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchResultModel::roleNames() const {
    return {{RowTypeRole, "rowType"},      {ChatTileUIDRole, "chatTileUID"}, {TitleRole, "title"},
            {AvatarRole, "avatar"},        {HitCountRole, "hitCount"},       {SnippetRole, "snippet"},
            {InThinkingRole, "inThinking"}};
}

void SearchResultModel::setRows(std::vector<Row> rows, QStringList terms) {
    resetting([&] {
        m_rows = std::move(rows);
        m_terms = std::move(terms);
    });
}

// The pointer leads into m_rows, so it must not be kept across a setRows.
const SearchResultModel::Row* SearchResultModel::rowAt(int row) const {
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? &m_rows[static_cast<std::size_t>(row)] : nullptr;
}

int SearchResultModel::firstHit() const {
    const auto found = std::find_if(m_rows.begin(), m_rows.end(), [](const Row& row) { return !row.chat; });
    return found == m_rows.end() ? -1 : static_cast<int>(found - m_rows.begin());
}

void SearchResultModel::setHighlight(const QColor& colour) {
    if (colour == m_highlight) return;
    m_highlight = colour;
    emit highlightChanged();
    // An empty model has no last row to name: rowCount() - 1 would be -1.
    if (!m_rows.empty()) emit dataChanged(index(0), index(rowCount() - 1), {SnippetRole});
}

}  // namespace quillo
