/*
 * Runs the chat search: it turns the query and filters into a request to the indexer and the
 * answer into rows grouped by chat. Changes to the query or filters restart one pause timer, whose
 * timeout starts searchNow(); a ticket number lets only the latest search deliver its answer. A
 * second timer gathers chat-list changes and hands the current chat identifiers to the indexer,
 * which happens only after start() and once the store is loaded.
 */
#include "chat/ConversationSearch.h"

#include "chat/ChatListFlows.h"
#include "chat/ChatListStore.h"
#include "platform/FlowRunner.h"
#include "platform/Interaction.h"
#include "students/StudentAvatar.h"
#include "students/StudentCatalogue.h"

#include <QPointer>

#include <algorithm>
#include <map>

namespace quillo {

namespace {

// A burst of chat-list changes (a load, an import) looks at the files once.
constexpr int kChatListSettleMilliseconds = 300;

}  // namespace

ConversationSearch::ConversationSearch(ChatListStore& store, ChatListFlows& flows, StudentCatalogue& catalogue,
                                       QString indexPath, QString dataRoot, QObject* parent)
    : QObject(parent), m_store(store), m_flows(flows), m_catalogue(catalogue),
      m_indexer(std::move(indexPath), std::move(dataRoot)) {
    m_pause.setSingleShot(true);
    m_pause.setInterval(debounceMilliseconds);
    connect(&m_pause, &QTimer::timeout, this, &ConversationSearch::queryDue);
    m_chatListSettles.setSingleShot(true);
    m_chatListSettles.setInterval(kChatListSettleMilliseconds);
    connect(&m_chatListSettles, &QTimer::timeout, this, &ConversationSearch::catchUp);
    // Starting a running timer restarts it, so catchUp() runs once, 300 ms after the last change
    // of a burst.
    connect(&m_store, &ChatListStore::changed, &m_chatListSettles, qOverload<>(&QTimer::start));
    connect(&m_store, &ChatListStore::loadedChanged, &m_chatListSettles, qOverload<>(&QTimer::start));
    connect(&m_indexer, &SearchIndexer::progressChanged, this, &ConversationSearch::indexStateChanged);
    // Results fill in while the index catches up.
    connect(&m_indexer, &SearchIndexer::indexChanged, this, [this] {
        // Asks again only while a search with text is open, and then either because the last
        // answer was incomplete or because indexing has just come to rest.
        if (m_active && !m_query.trimmed().isEmpty() && (m_incomplete || !m_indexer.isIndexing())) m_pause.start();
    });
}

ConversationSearch::~ConversationSearch() = default;

void ConversationSearch::start() {
    m_started = true;
    catchUp();
}

void ConversationSearch::catchUp() {
    // Before the load ends the store may hold no groups or only some, and the indexer would be
    // given that as the whole list. The loadedChanged connection brings the call back later.
    if (!m_started || !m_store.isLoaded()) return;
    QStringList chats;
    for (const ChatTileGroup& group : m_store.groups())
        for (const ChatTile& tile : group.chatTiles) chats << tile.chatTileUID;
    m_indexer.setChats(chats);
}

void ConversationSearch::setQuery(const QString& query) {
    if (query == m_query) return;
    m_query = query;
    emit queryChanged();
    m_pause.start();
}

void ConversationSearch::setIncludeThinking(bool include) {
    if (include == m_includeThinking) return;
    m_includeThinking = include;
    emit filtersChanged();
    m_pause.start();
}

QString ConversationSearch::countText() const {
    // No text before the first answer, so an unasked search is not mistaken for one without
    // results.
    if (!m_answered) return {};
    if (m_total == 0) return QStringLiteral("没有找到相关消息");
    return QStringLiteral("共 %1 条结果").arg(m_total);
}

double ConversationSearch::indexProgress() const {
    const int toDo = m_indexer.filesToDo();
    // With no files to do this is 0 instead of a division by zero; 3 of 12 files done gives 0.25.
    return toDo > 0 ? static_cast<double>(m_indexer.filesDone()) / toDo : 0.0;
}

void ConversationSearch::begin() {
    if (m_active) return;
    m_active = true;
    emit activeChanged();
}

void ConversationSearch::close() {
    m_pause.stop();
    // A search still waiting for its answer now holds an old ticket and drops it, so it cannot
    // refill the closed page.
    ++m_ticket;
    // Noted before the fields are reset, so filtersChanged() is emitted only when a filter was
    // really set.
    const bool filtered = m_includeThinking || m_studentId != 0 || !m_group.isEmpty();
    m_includeThinking = false;
    m_studentId = 0;
    m_studentName.clear();
    m_group.clear();
    if (filtered) emit filtersChanged();
    if (!m_query.isEmpty()) {
        m_query.clear();
        emit queryChanged();
    }
    show({}, {});
    m_answered = false;
    emit answerChanged();
    if (m_active) {
        m_active = false;
        emit activeChanged();
    }
}

// Nothing means no filter is set; an empty list means the filters are set but no chat passes them.
// With both filters set a chat must pass both.
std::optional<QStringList> ConversationSearch::filteredChats() const {
    if (m_studentId == 0 && m_group.isEmpty()) return std::nullopt;
    QStringList chats;
    for (const ChatTileGroup& group : m_store.groups()) {
        if (!m_group.isEmpty() && group.groupName != m_group) continue;
        for (const ChatTile& tile : group.chatTiles)
            if (m_studentId == 0 || tile.senderId == m_studentId) chats << tile.chatTileUID;
    }
    return chats;
}

void ConversationSearch::queryDue() { startFlow(searchNow(), QStringLiteral("搜索聊天记录")); }

QCoro::Task<void> ConversationSearch::searchNow() {
    // When called directly, a pending timeout would otherwise repeat the same search.
    m_pause.stop();
    // Raised even when the query turns out to have no terms, so clearing the text also discards an
    // answer still on its way.
    const quint64 ticket = ++m_ticket;
    const QStringList terms = searchTerms(m_query);
    if (terms.isEmpty()) {
        show({}, {});
        m_answered = false;
        m_incomplete = false;
        emit answerChanged();
        co_return;
    }
    // Read before the request and again after the wait: the answer counts as complete only if the
    // index was finished at the start and is not being updated at the end.
    const bool caughtUp = m_indexer.isComplete() && !m_indexer.isIndexing();
    QPointer<ConversationSearch> self(this);
    auto answering = m_indexer.search({m_query, m_includeThinking, filteredChats(), shownHits});
    const SearchAnswer answer = co_await std::move(answering);
    // The object is tested first because m_ticket belongs to it. A newer search or close() has
    // changed the ticket, and this answer is then out of date.
    if (!self || ticket != m_ticket) co_return;
    m_incomplete = !answer.ok || !caughtUp || m_indexer.isIndexing();
    show(answer, terms);
    m_total = answer.total;
    m_answered = true;
    emit answerChanged();
}

void ConversationSearch::show(const SearchAnswer& answer, const QStringList& terms) {
    // Chats in the order the chat list shows them, newest hits first within each.
    std::map<QString, std::pair<int, const ChatTile*>> chats;
    // Each entry's position in the whole list, counted across groups. emplace keeps the first
    // entry if an identifier occurs twice. The tile pointers are used only within this call, while
    // the store stays unchanged.
    int order = 0;
    for (const ChatTileGroup& group : m_store.groups())
        for (const ChatTile& tile : group.chatTiles) chats.emplace(tile.chatTileUID, std::pair{order++, &tile});
    std::vector<const SearchHit*> hits;
    // A chat deleted since the index was read has no entry to take a title from, so its hits are
    // left out; the at() calls below rely on this.
    for (const SearchHit& hit : answer.hits)
        if (chats.count(hit.chatTileUID)) hits.push_back(&hit);
    // Brings the hits of one chat together, which the header step below needs. Positions 2 and 9
    // in the first chat and 5 in the second come out as 9, 2, 5.
    std::stable_sort(hits.begin(), hits.end(), [&chats](const SearchHit* a, const SearchHit* b) {
        const int first = chats.at(a->chatTileUID).first;
        const int second = chats.at(b->chatTileUID).first;
        if (first != second) return first < second;
        return a->position > b->position;
    });
    std::vector<SearchResultModel::Row> rows;
    // An index, not a reference, because push_back may move the rows.
    std::size_t header = 0;
    for (const SearchHit* hit : hits) {
        // Two hits in chat A and one in chat B give header A at 0, its hits at 1 and 2, header B
        // at 3 and its hit at 4.
        if (rows.empty() || rows[header].chatTileUID != hit->chatTileUID) {
            const ChatTile& tile = *chats.at(hit->chatTileUID).second;
            header = rows.size();
            SearchResultModel::Row row;
            row.chat = true;
            row.chatTileUID = tile.chatTileUID;
            row.title = tile.tileTitle;
            row.avatar = avatarAddress(m_catalogue, tile.senderId, 0);
            rows.push_back(std::move(row));
        }
        // Counts the hits listed under this header; m_total comes from the answer and may be
        // larger.
        ++rows[header].hitCount;
        SearchResultModel::Row row;
        row.chatTileUID = hit->chatTileUID;
        row.position = hit->legacy ? -1 : hit->position;
        // One term found in the body is enough to show the body. The thinking text is shown only
        // when no term is there and the hit has such text.
        const bool inBody = std::any_of(terms.begin(), terms.end(), [hit](const QString& term) {
            return hit->body.contains(term, Qt::CaseInsensitive);
        });
        row.inThinking = !inBody && !hit->thinking.isEmpty();
        row.text = row.inThinking ? hit->thinking : hit->body;
        rows.push_back(std::move(row));
    }
    m_results.setRows(std::move(rows), terms);
}

void ConversationSearch::remember(const QString& query) {
    const QString text = query.trimmed();
    if (text.isEmpty()) return;
    QStringList recent = m_recent.stringList();
    // Removing the text before prepending moves a repeated search to the front instead of listing
    // it twice. The comparison is case-sensitive.
    recent.removeAll(text);
    recent.prepend(text);
    while (recent.size() > keptRecentSearches) recent.removeLast();
    m_recent.setStringList(recent);
}

void ConversationSearch::openHit(int row) {
    const SearchResultModel::Row* hit = m_results.rowAt(row);
    if (!hit) return;
    remember(m_query);
    // A header row opens the chat without a message position, passed as -1.
    startFlow(m_flows.openChatById(hit->chatTileUID, hit->chat ? -1 : hit->position), QStringLiteral("打开聊天"));
}

void ConversationSearch::openFirstHit() { openHit(m_results.firstHit()); }

QCoro::Task<void> ConversationSearch::pickStudentAsked() {
    QPointer<ConversationSearch> self(this);
    const std::optional<qint64> picked = co_await interaction().pickStudent();
    // The page may be gone once the chooser closes; a chooser left without a choice keeps the
    // current filter.
    if (!self || !picked) co_return;
    m_studentId = *picked;
    m_studentName = m_catalogue.displayName(*picked);
    emit filtersChanged();
    m_pause.start();
}

void ConversationSearch::pickStudent() { startFlow(pickStudentAsked(), QStringLiteral("选择学生")); }

void ConversationSearch::clearStudent() {
    if (m_studentId == 0) return;
    m_studentId = 0;
    m_studentName.clear();
    emit filtersChanged();
    m_pause.start();
}

void ConversationSearch::setGroupFilter(int index) {
    const QStringList names = m_store.groupNames();
    if (index < 0 || index >= names.size() || names[index] == m_group) return;
    // The name is kept, not the index, so adding or removing other groups does not shift the
    // filter to another one.
    m_group = names[index];
    emit filtersChanged();
    m_pause.start();
}

void ConversationSearch::clearGroup() {
    if (m_group.isEmpty()) return;
    m_group.clear();
    emit filtersChanged();
    m_pause.start();
}

}  // namespace quillo
