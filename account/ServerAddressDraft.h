#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quillo {

class Account;

// A typed account server address in its stored form: "" for a blank text (the built-in server),
// "scheme://host[:port]" for an http or https origin, std::nullopt for anything else.
std::optional<QString> parseServerAddress(const QString& typed);

// What the "服务器" dialog edits: the account server's address, held apart from the stored one
// until "确定".
class ServerAddressDraft : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made for a dialog by AccountPages")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // Shown in the empty field: what a blank address stands for.
    Q_PROPERTY(QString builtInAddress READ builtInAddress CONSTANT)
public:
    // `account` must outlive the draft.
    explicit ServerAddressDraft(Account& account, QObject* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QString builtInAddress() const;

    // The chosen address, or the built-in one when none is chosen.
    Q_INVOKABLE void load();
    // "确定": starts save().
    Q_INVOKABLE void confirm();

    // Checks the text, asks before a change signs the account out, stores it and reports it;
    // `saved` tells the dialog it may close. A refused or declined address leaves it open.
    QCoro::Task<void> save();

signals:
    void textChanged();
    void saved();

private:
    Account& m_account;
    QString m_text;
};

}  // namespace quillo
