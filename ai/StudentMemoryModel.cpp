/*
 * Presents one student's notebook as a Qt list model and passes the page's edits back to it.
 * Choosing a notebook source, a student, a chat store or a query leads to refresh, which works out
 * the wanted rows and changes the shown ones step by step until they match. An edit does not touch
 * the rows itself: it changes the notebook, whose changed signal brings refresh back, and then a
 * save is started or awaited. The notebook is held by shared pointer, so a flow can finish its
 * save after the model has let go of it.
 */
#include "ai/StudentMemoryModel.h"

#include "platform/FlowRunner.h"
#include "platform/Interaction.h"
#include "ui/Routes.h"

#include <QDateTime>

#include <algorithm>

namespace quillo {

namespace {

// An entry whose file held no integer time keeps 0, so 0 and below read as unknown instead of as a
// date around 1970.
QString timeText(qint64 time) {
    if (time <= 0) return QStringLiteral("时间未知");
    return QDateTime::fromMSecsSinceEpoch(time).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace

// m_emptyShown is declared after m_query, m_notebook and m_rows, so emptyText can already read
// them here. Starting from the real words keeps the first refresh of a still empty list from
// announcing a change.
StudentMemoryModel::StudentMemoryModel(QObject* parent) : QAbstractListModel(parent), m_emptyShown(emptyText()) {}

void StudentMemoryModel::setNotebooks(StudentNotebooks* notebooks) {
    if (m_notebooks == notebooks) return;
    m_notebooks = notebooks;
    attachNotebook();
    emit notebooksChanged();
}

void StudentMemoryModel::setCatalogue(StudentCatalogue* catalogue) {
    if (m_catalogue == catalogue) return;
    // Without this a replaced catalogue that lives on would still signal title changes here.
    for (const auto& connection : m_catalogueConnections) disconnect(connection);
    m_catalogueConnections.clear();
    m_catalogue = catalogue;
    // The title is a Display name: a nickname or a new name setting changes it too.
    if (catalogue)
        for (auto signal : {&StudentCatalogue::customStudentsChanged, &StudentCatalogue::nicknamesChanged,
                            &StudentCatalogue::catalogueReplaced})
            m_catalogueConnections.push_back(connect(catalogue, signal, this, &StudentMemoryModel::titleChanged));
    emit catalogueChanged();
    emit titleChanged();
}

void StudentMemoryModel::setChats(ChatListStore* chats) {
    if (m_chats == chats) return;
    disconnect(m_chatsChanged);
    m_chats = chats;
    // A chat renamed or deleted changes the source line of its entries.
    if (chats) m_chatsChanged = connect(chats, &ChatListStore::changed, this, &StudentMemoryModel::refresh);
    emit chatsChanged();
    refresh();
}

void StudentMemoryModel::setStudentId(int id) {
    if (m_studentId == id) return;
    m_studentId = id;
    attachNotebook();
    emit studentIdChanged();
    emit titleChanged();
}

void StudentMemoryModel::setQuery(const QString& query) {
    if (m_query == query) return;
    m_query = query;
    emit queryChanged();
    refresh();
}

void StudentMemoryModel::attachNotebook() {
    disconnect(m_notebookChanged);
    // An id of 0 or below means no student, so no notebook is opened for it and the refresh below
    // empties the list.
    m_notebook = m_notebooks && m_studentId > 0 ? m_notebooks->of(m_studentId) : nullptr;
    if (m_notebook)
        m_notebookChanged = connect(m_notebook.get(), &StudentNotebook::changed, this, &StudentMemoryModel::refresh);
    refresh();
}

int StudentMemoryModel::total() const { return m_notebook ? static_cast<int>(m_notebook->entries().size()) : 0; }

QString StudentMemoryModel::title() const {
    if (!m_catalogue || m_studentId <= 0) return Routes::title(QString::fromLatin1(routes::studentMemory));
    return m_catalogue->displayName(m_studentId) + QStringLiteral("的记忆");
}

QString StudentMemoryModel::emptyText() const {
    if (!m_rows.empty()) return {};
    // Entries exist but no row is shown: only the search drops entries, so the words name the
    // query.
    if (total() > 0) return QStringLiteral("没有找到包含「%1」的记忆").arg(m_query.trimmed());
    return QStringLiteral("还没有记忆\n和她聊天时记下的事会出现在这里，\n也可以点右下角「+」写一条");
}

QStringList StudentMemoryModel::ids() const {
    QStringList out;
    for (const Row& row : m_rows) out << row.entry.id;
    return out;
}

// The words are stored in the row when it is built, not looked up on display, so a change in the
// chats needs a refresh to show. Until a chat store is set, an entry with a chat id also gets the
// words for a deleted chat.
QString StudentMemoryModel::sourceOf(const QString& chatTileUID) const {
    if (chatTileUID.isEmpty()) return QStringLiteral("老师手写");
    const ChatTile* tile = m_chats ? m_chats->findChat(chatTileUID) : nullptr;
    if (!tile) return QStringLiteral("来自已删除的聊天");
    const QString name = tile->tileTitle.isEmpty() ? tile->chatTileName : tile->tileTitle;
    return QStringLiteral("来自「") + name + QStringLiteral("」");
}

// Builds the list as it should look now, without touching the shown rows. Unpinned entries of
// times 5 and 9 and a pinned one of time 3 come out as 3, 9, 5.
std::vector<StudentMemoryModel::Row> StudentMemoryModel::freshRows() const {
    std::vector<Row> rows;
    if (!m_notebook) return rows;
    const QString wanted = m_query.trimmed();
    // Newest written first, so that among equal times the later entry comes first.
    const std::vector<MemoryEntry>& entries = m_notebook->entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (wanted.isEmpty() || it->text.contains(wanted, Qt::CaseInsensitive))
            rows.push_back({*it, sourceOf(it->chatTileUID)});
    // What the teacher pinned stays on top; below it, and within it, the latest change first.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.entry.pinned != b.entry.pinned) return a.entry.pinned;
        // Equal times compare as equal, which lets the stable sort keep the reversed order from
        // the loop above.
        return a.entry.time > b.entry.time;
    });
    return rows;
}

// Shown A B C and wanted C A D runs like this: B is removed, C moves from 1 to 0, A already stands
// at 1, D is inserted at 2. Once place i is done, rows 0 to i match the wanted list, so the search
// for the next id can start at its own place. This relies on ids being unique within a notebook.
void StudentMemoryModel::refresh() {
    const int countBefore = count();
    std::vector<Row> fresh = freshRows();
    const auto position = [](const std::vector<Row>& rows, const QString& id, size_t from) {
        for (size_t i = from; i < rows.size(); ++i)
            if (rows[i].entry.id == id) return static_cast<int>(i);
        return -1;
    };
    // Rows that went, from the bottom so the positions above stay right.
    for (int i = count() - 1; i >= 0; --i) {
        if (position(fresh, m_rows[static_cast<size_t>(i)].entry.id, 0) >= 0) continue;
        beginRemoveRows({}, i, i);
        m_rows.erase(m_rows.begin() + i);
        endRemoveRows();
    }
    // Then top to bottom: each place gets its row by a move from further down or an insertion.
    for (size_t i = 0; i < fresh.size(); ++i) {
        const int row = static_cast<int>(i);
        const int shown = position(m_rows, fresh[i].entry.id, i);
        // A new row arrives complete, so there are no roles to compare for it.
        if (shown < 0) {
            beginInsertRows({}, row, row);
            m_rows.insert(m_rows.begin() + row, fresh[i]);
            endInsertRows();
            continue;
        }
        if (shown != row) {
            // Qt takes the destination as a position before the move. The search began at this
            // place, so a row only ever moves up and the destination equals its final index; a
            // move down would need one more.
            beginMoveRows({}, shown, shown, {}, row);
            Row moved = std::move(m_rows[static_cast<size_t>(shown)]);
            m_rows.erase(m_rows.begin() + shown);
            m_rows.insert(m_rows.begin() + row, std::move(moved));
            endMoveRows();
        }
        Row& current = m_rows[i];
        QList<int> roles;
        // data answers both roles with the same text, so both are reported.
        if (current.entry.text != fresh[i].entry.text) roles << TextRole << Qt::DisplayRole;
        if (current.source != fresh[i].source) roles << SourceRole;
        if (current.entry.time != fresh[i].entry.time) roles << TimeTextRole;
        if (current.entry.pinned != fresh[i].entry.pinned) roles << PinnedRole;
        if (roles.isEmpty()) continue;
        // The wanted row is used up here; the later steps look only at wanted rows further down.
        current = std::move(fresh[i]);
        emit dataChanged(index(row), index(row), roles);
    }
    // The total can change while the count does not: during a search, a new entry that does not
    // match adds no row. Both properties share countChanged, so either difference sends it.
    if (count() != countBefore || total() != m_totalShown) {
        m_totalShown = total();
        emit countChanged();
    }
    // The words depend on the query too, which changes before this runs.
    if (const QString empty = emptyText(); empty != m_emptyShown) {
        m_emptyShown = empty;
        emit emptyTextChanged();
    }
}

int StudentMemoryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant StudentMemoryModel::data(const QModelIndex& index, int role) const {
    // Turns away indexes that are invalid, out of range or of another model, so the row access
    // below stays within m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
    case IdRole:
        return row.entry.id;
    case Qt::DisplayRole:
    case TextRole:
        return row.entry.text;
    case SourceRole:
        return row.source;
    case TimeTextRole:
        return timeText(row.entry.time);
    case PinnedRole:
        return row.entry.pinned;
    default:
        return {};
    }
}

QHash<int, QByteArray> StudentMemoryModel::roleNames() const {
    return {{IdRole, "memoryId"},
            {TextRole, "text"},
            {SourceRole, "source"},
            {TimeTextRole, "timeText"},
            {PinnedRole, "pinned"}};
}

// Trims and counts code points as StudentNotebook::remember does, so the counter agrees with what
// gets refused. " 你好😀 " gives 3/300, although the emoji takes two QChars.
QString StudentMemoryModel::lengthText(const QString& text) const {
    return QStringLiteral("%1/%2").arg(text.trimmed().toUcs4().size()).arg(maxCharacters());
}

bool StudentMemoryModel::accepted(const StudentNotebook::Change& change) {
    // The notebook's words for a full notebook are the model's (they name its tools).
    if (!change.ok)
        interaction().toast(
            change.full ? QStringLiteral("记忆本已满（%1 条），请先删除一条再添加").arg(StudentNotebook::maxEntries)
                        : change.error);
    return change.ok;
}

// True even when the write fails: the answer says that the notebook changed, and it keeps the
// change in memory. Being static and owning its pointer, this flow needs no model after the wait.
QCoro::Task<bool> StudentMemoryModel::saved(std::shared_ptr<StudentNotebook> notebook) {
    auto writing = notebook->save();
    const WriteResult result = co_await std::move(writing);
    if (!result.ok) interaction().toast(QStringLiteral("记忆保存失败：") + result.error);
    co_return true;
}

// The change is already made in memory when this is called; only the writing is left. The lambda
// captures nothing because its closure ends with this function, while a parameter is kept in the
// coroutine's own frame.
bool StudentMemoryModel::startSaving(const StudentNotebook::Change& change, const QString& flowName) {
    if (!accepted(change)) return false;
    auto flow = [](std::shared_ptr<StudentNotebook> notebook) -> QCoro::Task<void> {
        auto saving = saved(std::move(notebook));
        co_await std::move(saving);
    };
    startFlow(flow(m_notebook), flowName);
    return true;
}

bool StudentMemoryModel::add(const QString& text) {
    // The empty chat id marks the entry as written by hand, which sourceOf turns into its source
    // line.
    return m_notebook && startSaving(m_notebook->remember(text, {}), QStringLiteral("添加记忆"));
}

bool StudentMemoryModel::edit(const QString& id, const QString& text) {
    return m_notebook && startSaving(m_notebook->edit(id, text), QStringLiteral("修改记忆"));
}

// The flows below read the model only before their first wait: the page may close during it.
void StudentMemoryModel::togglePinned(const QString& id) {
    auto flow = [](QCoro::Task<bool> toggling) -> QCoro::Task<void> { co_await std::move(toggling); };
    // A QCoro task runs from the call up to its first wait, so the pin is already flipped in the
    // notebook before startFlow is entered.
    startFlow(flow(togglePinnedEntry(id)), QStringLiteral("置顶记忆"));
}

void StudentMemoryModel::startDelete(const QString& id) {
    auto flow = [](QCoro::Task<bool> deleting) -> QCoro::Task<void> { co_await std::move(deleting); };
    startFlow(flow(deleteEntry(id)), QStringLiteral("删除记忆"));
}

QCoro::Task<bool> StudentMemoryModel::addEntry(QString text) {
    // The local copy lives in the coroutine's frame and keeps the notebook alive during the save,
    // even if the model switches student or is destroyed.
    std::shared_ptr<StudentNotebook> notebook = m_notebook;
    if (!notebook || !accepted(notebook->remember(text, {}))) co_return false;
    co_return co_await saved(std::move(notebook));
}

QCoro::Task<bool> StudentMemoryModel::editEntry(QString id, QString text) {
    std::shared_ptr<StudentNotebook> notebook = m_notebook;
    if (!notebook || !accepted(notebook->edit(id, text))) co_return false;
    co_return co_await saved(std::move(notebook));
}

QCoro::Task<bool> StudentMemoryModel::togglePinnedEntry(QString id) {
    std::shared_ptr<StudentNotebook> notebook = m_notebook;
    // This points into the notebook's vector, where a later addition or removal can move entries,
    // so it is read only before the first wait.
    const MemoryEntry* entry = notebook ? notebook->entry(id) : nullptr;
    if (!entry || !accepted(notebook->setPinned(id, !entry->pinned))) co_return false;
    co_return co_await saved(std::move(notebook));
}

QCoro::Task<bool> StudentMemoryModel::deleteEntry(QString id) {
    std::shared_ptr<StudentNotebook> notebook = m_notebook;
    // Checked before asking, so an id that is already gone raises no question.
    if (!notebook || !notebook->entry(id)) co_return false;
    auto ask = interaction().confirm(QStringLiteral("删除记忆"), QStringLiteral("确定删除这条记忆吗？"));
    if (!co_await std::move(ask)) co_return false;
    // A chat may have forgotten it while the question was open.
    if (!accepted(notebook->forget(id))) co_return false;
    co_return co_await saved(std::move(notebook));
}

}  // namespace quillo
