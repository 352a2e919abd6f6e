/*
 * Reads integers from text, merges the sources of a chat's participants into one list without
 * repeats, and builds chat identifiers from a time. The functions keep no state between calls. The
 * catalogue overload of computeParticipants only supplies the test for known ids and leaves the
 * merging to the other.
 */
#include "chat/ChatParticipants.h"

#include "students/StudentCatalogue.h"

#include <QRegularExpression>

#include <unordered_set>

namespace quillo {

// " 0x1F " gives 31 and "-7" gives -7, but "0X1F" and "-0x1F" match neither pattern and leave `ok`
// false; toLongLong clears it on overflow.
std::optional<qint64> readIntegerText(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression hexadecimal(QStringLiteral("^0x[0-9a-fA-F]+$"));
    const QString trimmed = text.trimmed();
    bool ok = false;
    qint64 value = 0;
    if (decimal.match(trimmed).hasMatch())
        value = trimmed.toLongLong(&ok, 10);
    else if (hexadecimal.match(trimmed).hasMatch())
        value = trimmed.mid(2).toLongLong(&ok, 16);
    if (!ok) return std::nullopt;
    return value;
}

QStringList computeParticipants(const nlohmann::ordered_json& messages, qint64 studentId, const QStringList& stored,
                                const std::function<bool(qint64)>& isKnown) {
    QStringList result;
    std::unordered_set<qint64> seen;
    auto add = [&](qint64 id, qint64 skin) {
        // Stored entries are added first, so their skin wins: after "20005||2", a later add(20005,
        // 0) for the student or a sender is dropped. The limit also keeps out the teacher and the
        // other special sender ids of ChatMessage.
        if (id <= 99 || seen.count(id) || !isKnown(id)) return;
        seen.insert(id);
        result.append(QString::number(id) + QStringLiteral("||") + QString::number(skin));
    };
    for (const QString& text : stored) {
        const QStringList parts = text.split(QStringLiteral("||"));
        // split() yields at least one part even for an empty text, so first() is valid.
        const std::optional<qint64> id = readIntegerText(parts.first());
        if (!id) continue;
        // A missing or unreadable skin becomes 0 and the entry stays; only an unreadable id drops
        // it.
        const std::optional<qint64> skin = parts.size() >= 2 ? readIntegerText(parts[1]) : std::nullopt;
        add(*id, skin.value_or(0));
    }
    add(studentId, 0);
    if (messages.is_array())
        for (const auto& message : messages)
            if (message.is_object())
                if (auto it = message.find("senderId"); it != message.end() && it->is_number_integer())
                    add(it->get<qint64>(), 0);
    return result;
}

QStringList computeParticipants(const nlohmann::ordered_json& messages, qint64 studentId, const QStringList& stored,
                                const StudentCatalogue& catalogue) {
    return computeParticipants(messages, studentId, stored, [&catalogue](qint64 id) {
        return catalogue.catalogueStudents().contains(id) || catalogue.customStudents().contains(id);
    });
}

// Day 5 at 14:03:09.042 with microsecond 7 gives "QUILLOD5HOM3S9S42ML7": hour 14 is the letter O.
QString formatChatIdentifier(const QDateTime& localTime, int microsecond) {
    const QDate date = localTime.date();
    const QTime time = localTime.time();
    return QStringLiteral("QUILLOD%1H%2M%3S%4S%5ML%6")
        .arg(date.day())
        .arg(QChar(u'A' + time.hour()))
        .arg(time.minute())
        .arg(time.second())
        .arg(time.msec())
        .arg(microsecond);
}

}  // namespace quillo
