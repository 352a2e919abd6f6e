/*
 * Turns a refused HTTP response into words for the reader and into decisions about asking again.
 * serviceWords takes one phrase from the body, and cut folds it to a single bounded line;
 * failureText and the server-error branch of mayBeShapeRefusal build on that result. The two
 * decision functions judge by status and turn down transport errors first.
 */
#include "ai/ServiceErrors.h"

#include "platform/BoundedJson.h"

#include <QRegularExpression>

namespace quillo {

namespace {

using Json = nlohmann::ordered_json;

constexpr qsizetype maxWords = 200;

// Null, objects and arrays give "", which callers take as "nothing here"; a number such as 42
// gives "42".
QString text(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_number() || value.is_boolean()) return QString::fromStdString(value.dump());
    return {};
}

// The order is error.message, error.type, error itself, then the top-level names. An empty message
// with type "overloaded" therefore gives "overloaded".
QString fromJson(const Json& body) {
    if (body.is_string()) return text(body);
    if (!body.is_object()) return {};
    if (const auto error = body.find("error"); error != body.end()) {
        if (error->is_object()) {
            if (const auto message = error->find("message"); message != error->end()) {
                if (QString words = text(*message); !words.isEmpty()) return words;
            }
            if (const auto type = error->find("type"); type != error->end()) return text(*type);
        }
        if (QString words = text(*error); !words.isEmpty()) return words;
    }
    for (const char* name : {"message", "detail", "msg"}) {
        if (const auto it = body.find(name); it != body.end())
            if (QString words = text(*it); !words.isEmpty()) return words;
    }
    return {};
}

QString cut(QString words) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    words = words.replace(whiteSpace, QStringLiteral(" ")).trimmed();
    // Measured after the white space is folded. 250 characters become 199 plus the ellipsis,
    // exactly 200.
    if (words.size() > maxWords) words = words.left(maxWords - 1) + QChar(0x2026);
    return words;
}

}  // namespace

QString serviceWords(const HttpResponse& response) {
    if (response.json) return cut(fromJson(*response.json));
    // Cutting before decoding bounds the work of the pattern below on a huge body.
    const QString body = QString::fromUtf8(response.body.left(64 * 1024)).trimmed();
    if (body.isEmpty()) return {};
    static const QRegularExpression title(QStringLiteral("<title[^>]*>([^<]*)</title>"),
                                          QRegularExpression::CaseInsensitiveOption);
    // Must precede the markup test, which would otherwise reject an HTML page before its title is
    // read.
    if (const auto match = title.match(body); match.hasMatch()) return cut(match.captured(1));
    // Markup or JSON that did not parse says nothing a reader could use.
    if (body.startsWith(QLatin1Char('<')) || body.startsWith(QLatin1Char('{')) || body.startsWith(QLatin1Char('[')))
        return {};
    return cut(body);
}

QString failureText(const HttpResponse& response) {
    if (response.transportError) return response.error;
    const QString words = serviceWords(response);
    // The words go in last, so a "%1" inside them is not taken for a placeholder.
    return QStringLiteral("HTTP %1%2")
        .arg(response.status)
        .arg(words.isEmpty() ? QString() : QStringLiteral(" ") + words);
}

bool mayBeShapeRefusal(const HttpResponse& response) {
    if (response.transportError) return false;
    switch (response.status) {
    case 401:  // sign-in
    case 402:  // payment
    case 403:
    case 407:
    case 408:
    case 429:  // rate
        return false;
    default:
        break;
    }
    // The remaining client errors count whatever the body says, for example 400, 404 and 422.
    if (response.status >= 400 && response.status <= 499) return true;
    // A server error counts only when it names what it cannot take (local servers answer 500 to a
    // picture they have no vision model for); a busy or broken server does not.
    if (response.status >= 500 && response.status <= 599) {
        static const QRegularExpression shape(QStringLiteral("tool|function|image|vision|multimodal|picture"),
                                              QRegularExpression::CaseInsensitiveOption);
        // Matches parts of words, so "tools" and "images" count, but only within the shortened
        // text.
        return shape.match(serviceWords(response)).hasMatch();
    }
    return false;
}

std::optional<int> transientWaitSeconds(const HttpResponse& response, int attempt) {
    if (response.transportError || (response.status != 503 && response.status != 429)) return std::nullopt;
    bool numeric = false;
    // A missing header or one holding a date leaves numeric false.
    const int asked = QString::fromLatin1(response.header(QByteArrayLiteral("Retry-After")).trimmed()).toInt(&numeric);
    if (numeric && asked >= 0 && asked <= 30) return asked;
    // Attempt 2 gives 1 << 2 = 4 seconds. A 503 asking for 120 is numeric, so it skips this and
    // gets nothing. The caller has to bound attempt, as the wait doubles each time.
    if (response.status == 503 && !numeric) return 1 << attempt;
    return std::nullopt;
}

}  // namespace quillo
