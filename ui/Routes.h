#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// Every route the application can open, named once, with what a user reads for it and which
// module's page draws it. Flows and screens name a route; the shell decides where it opens.
//
// The table sits here, below the feature folders, because their pages read their titles from
// it and must not import the shell.
namespace quillo::routes {

inline constexpr auto startGate = "/";
inline constexpr auto homeWide = "homeWide";
inline constexpr auto homeNarrow = "homeNarrow";
inline constexpr auto chatList = "chatList";
inline constexpr auto aiChat = "aiChat";
inline constexpr auto studentPicker = "studentPicker";
inline constexpr auto customStudents = "customStudents";
inline constexpr auto customExpressions = "customExpressions";
inline constexpr auto nicknames = "nicknames";
inline constexpr auto studentMemory = "studentMemory";
inline constexpr auto studentSettings = "studentSettings";
inline constexpr auto appearance = "appearance";
inline constexpr auto dataManagement = "dataManagement";
inline constexpr auto providers = "providers";
inline constexpr auto account = "account";
inline constexpr auto devices = "devices";
inline constexpr auto chatStyle = "chatStyle";
inline constexpr auto about = "about";
inline constexpr auto thanks = "thanks";

// The argument of a route that names the chat its screen belongs to.
inline constexpr auto chatArgument = "chatTileUID";

// Every route of the table, in its order.
QStringList all();
// The title bar text of the route's screen ("" for the homes and the start gate, which have
// none); an unknown route is its own title.
QString title(const QString& route);
// The text of a link that opens the route (a settings hub row): its title, unless the link names
// the screen otherwise ("消息管理" opens "数据管理").
QString linkText(const QString& route);
// The page file of the route, "qrc:/Quillo/<Module>/qml/<File>.qml"; an unknown route gets the
// page that says so.
QUrl pageFor(const QString& route);
// Whether the wide home shows the route in its right-hand pane rather than on a page of its own.
bool paneScreen(const QString& route);

}  // namespace quillo::routes

namespace quillo {

// The route table for QML: `Routes.aiChat` instead of a spelled-out text.
class Routes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString startGate READ startGate CONSTANT)
    Q_PROPERTY(QString homeWide READ homeWide CONSTANT)
    Q_PROPERTY(QString homeNarrow READ homeNarrow CONSTANT)
    Q_PROPERTY(QString chatList READ chatList CONSTANT)
    Q_PROPERTY(QString aiChat READ aiChat CONSTANT)
    Q_PROPERTY(QString studentPicker READ studentPicker CONSTANT)
    Q_PROPERTY(QString customStudents READ customStudents CONSTANT)
    Q_PROPERTY(QString customExpressions READ customExpressions CONSTANT)
    Q_PROPERTY(QString nicknames READ nicknames CONSTANT)
    Q_PROPERTY(QString studentMemory READ studentMemory CONSTANT)
    Q_PROPERTY(QString studentSettings READ studentSettings CONSTANT)
    Q_PROPERTY(QString appearance READ appearance CONSTANT)
    Q_PROPERTY(QString dataManagement READ dataManagement CONSTANT)
    Q_PROPERTY(QString providers READ providers CONSTANT)
    Q_PROPERTY(QString account READ account CONSTANT)
    Q_PROPERTY(QString devices READ devices CONSTANT)
    Q_PROPERTY(QString chatStyle READ chatStyle CONSTANT)
    Q_PROPERTY(QString about READ about CONSTANT)
    Q_PROPERTY(QString thanks READ thanks CONSTANT)
    Q_PROPERTY(QStringList all READ all CONSTANT)

public:
    using QObject::QObject;

    static QString startGate() { return QString::fromLatin1(routes::startGate); }
    static QString homeWide() { return QString::fromLatin1(routes::homeWide); }
    static QString homeNarrow() { return QString::fromLatin1(routes::homeNarrow); }
    static QString chatList() { return QString::fromLatin1(routes::chatList); }
    static QString aiChat() { return QString::fromLatin1(routes::aiChat); }
    static QString studentPicker() { return QString::fromLatin1(routes::studentPicker); }
    static QString customStudents() { return QString::fromLatin1(routes::customStudents); }
    static QString customExpressions() { return QString::fromLatin1(routes::customExpressions); }
    static QString nicknames() { return QString::fromLatin1(routes::nicknames); }
    static QString studentMemory() { return QString::fromLatin1(routes::studentMemory); }
    static QString studentSettings() { return QString::fromLatin1(routes::studentSettings); }
    static QString appearance() { return QString::fromLatin1(routes::appearance); }
    static QString dataManagement() { return QString::fromLatin1(routes::dataManagement); }
    static QString providers() { return QString::fromLatin1(routes::providers); }
    static QString account() { return QString::fromLatin1(routes::account); }
    static QString devices() { return QString::fromLatin1(routes::devices); }
    static QString chatStyle() { return QString::fromLatin1(routes::chatStyle); }
    static QString about() { return QString::fromLatin1(routes::about); }
    static QString thanks() { return QString::fromLatin1(routes::thanks); }
    static QStringList all() { return routes::all(); }

    Q_INVOKABLE static QString title(const QString& route) { return routes::title(route); }
    Q_INVOKABLE static QString linkText(const QString& route) { return routes::linkText(route); }
    Q_INVOKABLE static QUrl pageFor(const QString& route) { return routes::pageFor(route); }
};

}  // namespace quillo
