#pragma once

#include "ui/ListModel.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace quillo {

// One line of a message around the first place a term matches, as rich text for a QML Text:
// everything escaped, every match of a term in bold in `highlight`; cut at the start with "…"
// when the match lies further in. The text is outside text; nothing of it can form markup.
QString searchSnippet(const QString& text, const QStringList& terms, const QColor& highlight);

// Search results grouped by chat: a "chat" row (avatar, name, how many hits) before that chat's
// "hit" rows (a line of context each).
class SearchResultModel : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The search's results")
    // The colour of the matches in the snippets; the page gives its theme's.
    Q_PROPERTY(QColor highlight READ highlight WRITE setHighlight NOTIFY highlightChanged)
public:
    enum Role {
        RowTypeRole = Qt::UserRole + 1,  // "chat" or "hit"
        ChatTileUIDRole,
        TitleRole,
        AvatarRole,
        HitCountRole,    // chat rows: hits shown for the chat
        SnippetRole,     // hit rows: the rich-text line
        InThinkingRole,  // hit rows: the match is in the model's thinking
    };
    Q_ENUM(Role)

    struct Row {
        bool chat = false;
        QString chatTileUID;
        QString title;
        QString avatar;
        int hitCount = 0;
        int position = -1;  // hit rows: the message, -1 when the chat does not show it
        QString text;       // hit rows: where the match is
        bool inThinking = false;
    };

    explicit SearchResultModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(std::vector<Row> rows, QStringList terms);
    const Row* rowAt(int row) const;
    // The first hit row, or -1.
    int firstHit() const;

    QColor highlight() const { return m_highlight; }
    void setHighlight(const QColor& colour);

signals:
    void highlightChanged();

private:
    std::vector<Row> m_rows;
    QStringList m_terms;
    QColor m_highlight{0x6750A4};
};

}  // namespace quillo
