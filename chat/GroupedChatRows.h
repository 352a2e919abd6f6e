#pragma once

#include "chat/ChatListStore.h"
#include "ui/ListModel.h"

#include <QPointer>
#include <QString>

#include <utility>
#include <vector>

namespace quillo {

// The store's groups as one flat list: a heading row per group followed by its chat rows, for
// every list that shows the chat list by groups. Which rows of a group are shown is the
// subclass's rule (headingShown, shownChats): the home's list shows every heading and the chats
// of the expanded group, the data screen's every chat and a heading only over chats.
//
// It keeps its own copy of what the model shows and changes it only between the begin/end calls
// of each change, so a view never reads a row whose neighbours have already moved; each store
// change reaches the view as the rows it touches. A part of the model rather than its base, so
// the QML tools see the model as the list model it is.
template <typename Row>
class GroupedChatRows {
public:
    struct Group {
        QString name;
        bool expanded = false;
        std::vector<Row> chats;  // every chat, also those not shown
    };

    // What the model decides.
    class Rules {
    public:
        virtual Row chatRow(int group, int index) const = 0;
        virtual bool headingShown(int chats) const = 0;
        virtual int shownChats(int chats, bool expanded) const = 0;
        virtual bool expandedInStore(int /*group*/) const { return false; }
        virtual QList<int> differingRoles(const Row& before, const Row& after) const = 0;
        virtual QList<int> headingNameRoles() const = 0;
        // After a group's number of chats or its expansion changed, its heading shown or not.
        virtual void chatCountChanged(int /*group*/) {}
        virtual void expansionChanged(int /*group*/) {}

    protected:
        ~Rules() = default;
    };

    GroupedChatRows(ListModel& model, Rules& rules) : m_model(model), m_rules(rules) {}

    int rowCount() const { return headingRow(static_cast<int>(m_groups.size())); }
    ChatListStore* store() const { return m_store; }
    const std::vector<Group>& groups() const { return m_groups; }

    // Follows `store` from now on (nullptr: shows nothing). Every connection of the store to
    // the model ends first, the model's own included.
    void attachStore(ChatListStore* store) {
        QObject* model = &m_model;
        if (m_store) QObject::disconnect(m_store, nullptr, model, nullptr);
        m_store = store;
        if (store) {
            QObject::connect(store, &ChatListStore::groupsReset, model, [this] { resetFromStore(); });
            QObject::connect(store, &ChatListStore::groupInserted, model, [this](int g) { onGroupInserted(g); });
            QObject::connect(store, &ChatListStore::groupRemoved, model, [this](int g) { onGroupRemoved(g); });
            QObject::connect(store, &ChatListStore::groupChanged, model, [this](int g) { onGroupChanged(g); });
            QObject::connect(store, &ChatListStore::tileInserted, model,
                             [this](int g, int i) { onTileInserted(g, i); });
            QObject::connect(store, &ChatListStore::tileRemoved, model, [this](int g, int i) { onTileRemoved(g, i); });
            QObject::connect(store, &ChatListStore::chatChanged, model, [this](int g, int i) { onChatChanged(g, i); });
        }
        resetFromStore();
    }

    // Flat position of the group's heading (where it would be when it is not shown).
    int headingRow(int group) const {
        int row = 0;
        for (int g = 0; g < group && g < static_cast<int>(m_groups.size()); ++g)
            row += span(m_groups[static_cast<size_t>(g)]);
        return row;
    }
    // The group and the chat (-1 for the heading) at a flat position; {-1, -1} past the end.
    std::pair<int, int> locate(int row) const {
        for (int g = 0; g < static_cast<int>(m_groups.size()); ++g) {
            const Group& group = m_groups[static_cast<size_t>(g)];
            if (row < span(group)) return {g, m_rules.headingShown(chatCount(group)) ? row - 1 : row};
            row -= span(group);
        }
        return {-1, -1};
    }
    // Flat position of a chat row, -1 while it is not shown.
    int chatRowAt(int group, int index) const {
        const Group& mirror = m_groups[static_cast<size_t>(group)];
        if (index >= m_rules.shownChats(chatCount(mirror), mirror.expanded)) return -1;
        return headingRow(group) + (m_rules.headingShown(chatCount(mirror)) ? 1 : 0) + index;
    }

    // One chat read again; what differs is reported.
    void updateChat(int group, int index, Row fresh) {
        Row& shown = m_groups[static_cast<size_t>(group)].chats[static_cast<size_t>(index)];
        const QList<int> roles = m_rules.differingRoles(shown, fresh);
        if (roles.isEmpty()) return;
        shown = std::move(fresh);
        if (const int row = chatRowAt(group, index); row >= 0) m_model.rowChanged(row, roles);
    }

    // Everything read again (names and pictures may have changed anywhere): in place while the
    // groups and their chats are the same, else a reset.
    void refreshRows() {
        std::vector<Group> fresh = snapshot();
        bool same = fresh.size() == m_groups.size();
        for (size_t g = 0; same && g < fresh.size(); ++g)
            same = fresh[g].expanded == m_groups[g].expanded &&
                   ListModel::sameKeys(m_groups[g].chats, fresh[g].chats,
                                       [](const Row& a, const Row& b) { return a.uid == b.uid; });
        if (!same) return m_model.resetting([&] { m_groups = std::move(fresh); });
        for (size_t g = 0; g < fresh.size(); ++g) {
            const int group = static_cast<int>(g);
            setGroupName(group, fresh[g].name);
            m_model.replaceChangedRows(
                m_groups[g].chats, std::move(fresh[g].chats),
                [this](const Row& before, const Row& after) { return m_rules.differingRoles(before, after); },
                [this, group](int i) { return chatRowAt(group, i); });
        }
    }

    // Expands and collapses the groups whose state differs from the store's selection.
    void syncExpansion() {
        for (int g = 0; g < static_cast<int>(m_groups.size()); ++g) {
            Group& group = m_groups[static_cast<size_t>(g)];
            const bool expanded = m_rules.expandedInStore(g);
            if (group.expanded == expanded) continue;
            const int count = chatCount(group);
            const int before = m_rules.shownChats(count, group.expanded);
            const int after = m_rules.shownChats(count, expanded);
            const int first = headingRow(g) + (m_rules.headingShown(count) ? 1 : 0);
            auto change = [&] { group.expanded = expanded; };
            if (after > before)
                m_model.insertingRows(first + before, first + after - 1, change);
            else if (after < before)
                m_model.removingRows(first + after, first + before - 1, change);
            else
                change();
            m_rules.expansionChanged(g);
        }
    }

    void resetFromStore() {
        m_model.resetting([this] { m_groups = snapshot(); });
    }

private:
    static int chatCount(const Group& group) { return static_cast<int>(group.chats.size()); }
    int span(const Group& group) const {
        return (m_rules.headingShown(chatCount(group)) ? 1 : 0) + m_rules.shownChats(chatCount(group), group.expanded);
    }

    bool validGroup(int group) const { return group >= 0 && group < static_cast<int>(m_groups.size()); }
    bool storeHasGroup(int group) const {
        return m_store && group >= 0 && group < static_cast<int>(m_store->groups().size());
    }

    Group readGroup(int group, bool expanded) const {
        const ChatTileGroup& stored = m_store->groups()[static_cast<size_t>(group)];
        Group read{stored.groupName, expanded, {}};
        read.chats.reserve(stored.chatTiles.size());
        for (size_t i = 0; i < stored.chatTiles.size(); ++i)
            read.chats.push_back(m_rules.chatRow(group, static_cast<int>(i)));
        return read;
    }
    std::vector<Group> snapshot() const {
        std::vector<Group> groups;
        if (!m_store) return groups;
        groups.reserve(m_store->groups().size());
        for (int g = 0; g < static_cast<int>(m_store->groups().size()); ++g)
            groups.push_back(readGroup(g, m_rules.expandedInStore(g)));
        return groups;
    }

    void setGroupName(int group, const QString& name) {
        Group& mirror = m_groups[static_cast<size_t>(group)];
        if (mirror.name == name) return;
        mirror.name = name;
        if (m_rules.headingShown(chatCount(mirror))) m_model.rowChanged(headingRow(group), m_rules.headingNameRoles());
    }

    void onGroupInserted(int group) {
        if (!storeHasGroup(group) || group > static_cast<int>(m_groups.size())) return resetFromStore();
        // A new group comes collapsed; the selection decides below.
        Group inserted = readGroup(group, false);
        const int rows = span(inserted);
        const int first = headingRow(group);
        auto insert = [&] { m_groups.insert(m_groups.begin() + group, std::move(inserted)); };
        if (rows > 0)
            m_model.insertingRows(first, first + rows - 1, insert);
        else
            insert();
        // The selection is an index: a group placed before it moves what it points at.
        syncExpansion();
    }

    void onGroupRemoved(int group) {
        if (!validGroup(group)) return resetFromStore();
        const int rows = span(m_groups[static_cast<size_t>(group)]);
        const int first = headingRow(group);
        auto remove = [&] { m_groups.erase(m_groups.begin() + group); };
        if (rows > 0)
            m_model.removingRows(first, first + rows - 1, remove);
        else
            remove();
        // The selected index stays, so it may now name the group that followed.
        syncExpansion();
    }

    void onGroupChanged(int group) {
        if (!validGroup(group) || !storeHasGroup(group)) return resetFromStore();
        setGroupName(group, m_store->groups()[static_cast<size_t>(group)].groupName);
        syncExpansion();
    }

    void onTileInserted(int group, int index) {
        if (!validGroup(group)) return resetFromStore();
        Group& mirror = m_groups[static_cast<size_t>(group)];
        const int count = chatCount(mirror);
        if (index < 0 || index > count) return resetFromStore();
        Row row = m_rules.chatRow(group, index);
        const int heading = headingRow(group);
        const bool headingAppears = !m_rules.headingShown(count) && m_rules.headingShown(count + 1);
        const bool chatShown =
            m_rules.shownChats(count + 1, mirror.expanded) > m_rules.shownChats(count, mirror.expanded);
        const int chatAt = heading + (m_rules.headingShown(count + 1) ? 1 : 0) + index;
        auto insert = [&] { mirror.chats.insert(mirror.chats.begin() + index, std::move(row)); };
        if (headingAppears || chatShown)
            m_model.insertingRows(headingAppears ? heading : chatAt, chatShown ? chatAt : heading, insert);
        else
            insert();
        m_rules.chatCountChanged(group);
    }

    void onTileRemoved(int group, int index) {
        if (!validGroup(group)) return resetFromStore();
        Group& mirror = m_groups[static_cast<size_t>(group)];
        const int count = chatCount(mirror);
        if (index < 0 || index >= count) return resetFromStore();
        const int heading = headingRow(group);
        const bool headingGoes = m_rules.headingShown(count) && !m_rules.headingShown(count - 1);
        const bool chatShown =
            m_rules.shownChats(count, mirror.expanded) > m_rules.shownChats(count - 1, mirror.expanded);
        const int chatAt = heading + (m_rules.headingShown(count) ? 1 : 0) + index;
        auto remove = [&] { mirror.chats.erase(mirror.chats.begin() + index); };
        if (headingGoes || chatShown)
            m_model.removingRows(headingGoes ? heading : chatAt, chatShown ? chatAt : heading, remove);
        else
            remove();
        m_rules.chatCountChanged(group);
    }

    void onChatChanged(int group, int index) {
        if (!validGroup(group) || index < 0 || index >= chatCount(m_groups[static_cast<size_t>(group)]))
            return resetFromStore();
        updateChat(group, index, m_rules.chatRow(group, index));
    }

    ListModel& m_model;
    Rules& m_rules;
    QPointer<ChatListStore> m_store;
    std::vector<Group> m_groups;
};

}  // namespace quillo
