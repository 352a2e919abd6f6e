#pragma once

#include "chat/SearchIndexer.h"
#include "chat/SearchResultModel.h"
#include "platform/QmlSingletons.h"

#include <QObject>
#include <QString>
#include <QStringListModel>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quillo {

class ChatListFlows;
class ChatListStore;
class StudentCatalogue;

// Search over every conversation, as the chat list shows it: the query typed (answered after a
// short pause, a newer query replacing an older one), the filters (a student, a group, the
// model's thinking), the results grouped by chat, and opening a hit at its message. The index
// behind it follows the chat list and every saved conversation.
class ConversationSearch : public QObject, public ProvidedSingleton<ConversationSearch> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The chat list shows the search instead of the chats.
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool includeThinking READ includeThinking WRITE setIncludeThinking NOTIFY filtersChanged)
    // The filters' names, "" when they do not restrict.
    Q_PROPERTY(QString studentFilter READ studentFilter NOTIFY filtersChanged)
    Q_PROPERTY(QString groupFilter READ groupFilter NOTIFY filtersChanged)
    Q_PROPERTY(quillo::SearchResultModel* results READ results CONSTANT)
    Q_PROPERTY(QAbstractItemModel* recentSearches READ recentSearches CONSTANT)
    // "共 N 条结果", "没有找到相关消息", or "" while there is no query.
    Q_PROPERTY(QString countText READ countText NOTIFY answerChanged)
    Q_PROPERTY(int total READ total NOTIFY answerChanged)
    // The last answer came from an index still catching up.
    Q_PROPERTY(bool incomplete READ isIncomplete NOTIFY answerChanged)
    Q_PROPERTY(bool indexing READ isIndexing NOTIFY indexStateChanged)
    Q_PROPERTY(double indexProgress READ indexProgress NOTIFY indexStateChanged)
public:
    static constexpr int debounceMilliseconds = 200;
    static constexpr int shownHits = 200;
    static constexpr int keptRecentSearches = 8;

    // No default argument: QML must take the shared instance from create(), not build its own.
    ConversationSearch(ChatListStore& store, ChatListFlows& flows, StudentCatalogue& catalogue, QString indexPath,
                       QString dataRoot, QObject* parent);
    ~ConversationSearch() override;

    bool isActive() const { return m_active; }
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    bool includeThinking() const { return m_includeThinking; }
    void setIncludeThinking(bool include);
    QString studentFilter() const { return m_studentName; }
    QString groupFilter() const { return m_group; }
    SearchResultModel* results() { return &m_results; }
    QAbstractItemModel* recentSearches() { return &m_recent; }
    QString countText() const;
    int total() const { return m_total; }
    bool isIncomplete() const { return m_incomplete; }
    bool isIndexing() const { return m_indexer.isIndexing(); }
    double indexProgress() const;

    // Shows the search on the chat list; closing it clears the query and the filters.
    Q_INVOKABLE void begin();
    Q_INVOKABLE void close();
    // Opens the hit's chat at its message (the router decides pane or page); the query stays.
    Q_INVOKABLE void openHit(int row);
    Q_INVOKABLE void openFirstHit();
    Q_INVOKABLE void pickStudent();
    Q_INVOKABLE void clearStudent();
    // The chat list's group at this index.
    Q_INVOKABLE void setGroupFilter(int index);
    Q_INVOKABLE void clearGroup();

    // Answers the query now instead of after the pause; done when the results are shown.
    QCoro::Task<void> searchNow();
    QCoro::Task<void> pickStudentAsked();
    SearchIndexer& indexer() { return m_indexer; }

    // The index follows the conversations from now on (once the start has loaded them); until
    // then nothing below the data root is written.
    void start();
    bool isStarted() const { return m_started; }
    // A conversation file was written.
    void chatSaved(const QString& chatTileUID) {
        if (m_started) m_indexer.chatSaved(chatTileUID);
    }
    // Files may have changed anywhere (an import, a restore, a clear: each reloads or changes the
    // chat list, which calls this): every one is looked at.
    void catchUp();

signals:
    void activeChanged();
    void queryChanged();
    void filtersChanged();
    void answerChanged();
    void indexStateChanged();

private:
    void queryDue();
    void remember(const QString& query);
    std::optional<QStringList> filteredChats() const;
    void show(const SearchAnswer& answer, const QStringList& terms);

    ChatListStore& m_store;
    ChatListFlows& m_flows;
    StudentCatalogue& m_catalogue;
    SearchIndexer m_indexer;
    SearchResultModel m_results;
    QStringListModel m_recent;
    QTimer m_pause;
    QTimer m_chatListSettles;
    bool m_started = false;
    bool m_active = false;
    QString m_query;
    bool m_includeThinking = false;
    qint64 m_studentId = 0;
    QString m_studentName;
    QString m_group;
    int m_total = 0;
    bool m_answered = false;
    bool m_incomplete = false;
    // Counts queries, so an answer that a newer query overtook is dropped.
    quint64 m_ticket = 0;
};

}  // namespace quillo
