#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace quillo {

class StudentCatalogue;

// A text typed by the user as an integer: an optional sign and decimal digits, or "0x" and
// hexadecimal digits, white space around it ignored. Anything else (or an overflow) does not read.
std::optional<qint64> readIntegerText(const QString& text);

// The participants of a chat as "id||skin" texts: the stored ones first, then the chat's student,
// then every integer sender of the messages. Only ids above 99 that `isKnown` accepts count, each
// once; its first occurrence wins.
QStringList computeParticipants(const nlohmann::ordered_json& messages, qint64 studentId, const QStringList& stored,
                                const std::function<bool(qint64)>& isKnown);
// Known = a catalogue student or a custom student.
QStringList computeParticipants(const nlohmann::ordered_json& messages, qint64 studentId, const QStringList& stored,
                                const StudentCatalogue& catalogue);

// "QUILLOD" day "H" letter(65 + hour) "M" minute "S" second "S" millisecond "ML" microsecond,
// decimal without leading zeros. `microsecond` is the part below the millisecond (0..999).
QString formatChatIdentifier(const QDateTime& localTime, int microsecond);

}  // namespace quillo
