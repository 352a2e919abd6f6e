#pragma once

// The application's QML files as the source checks read them, and the two pieces of QML syntax
// every such check must step over: comments and string literals.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>

#include <vector>

namespace quillo::test {

struct QmlSource {
    QString relative;  // below the source root, "chat/qml/ChatListPage.qml"
    QString text;
    bool read = false;  // false when the file could not be opened
};

// Every QML file below `root` but the build trees' copies and the tests' own files.
inline std::vector<QmlSource> applicationQmlFiles(const QString& root) {
    std::vector<QmlSource> files;
    const QDir base(root);
    QDirIterator it(base.path(), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = base.relativeFilePath(path);
        if (relative.startsWith(QLatin1String("build")) || relative.startsWith(QLatin1String("tests/"))) continue;
        QFile file(path);
        const bool read = file.open(QIODevice::ReadOnly);
        files.push_back({relative, read ? QString::fromUtf8(file.readAll()) : QString(), read});
    }
    return files;
}

// When a comment starts at `i`: the index of its last character, with `line` counted past the
// line breaks inside it (a line comment ends before its line break). Else -1.
inline qsizetype qmlCommentEnd(const QString& text, qsizetype i, int& line) {
    if (text.at(i) != QLatin1Char('/') || i + 1 >= text.size()) return -1;
    if (text.at(i + 1) == QLatin1Char('/')) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), i);
        return (end < 0 ? text.size() : end) - 1;
    }
    if (text.at(i + 1) != QLatin1Char('*')) return -1;
    const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
    const qsizetype stop = end < 0 ? text.size() : end + 2;
    line += int(text.mid(i, stop - i).count(QLatin1Char('\n')));
    return stop - 1;
}

// When a string literal ('', "" or ``) starts at `i`: the index of its closing quote (or of the
// text's end). Else -1.
inline qsizetype qmlLiteralEnd(const QString& text, qsizetype i) {
    const QChar quote = text.at(i);
    if (quote != QLatin1Char('"') && quote != QLatin1Char('\'') && quote != QLatin1Char('`')) return -1;
    qsizetype j = i + 1;
    while (j < text.size() && text.at(j) != quote) j += text.at(j) == QLatin1Char('\\') ? 2 : 1;
    return j;
}

}  // namespace quillo::test
