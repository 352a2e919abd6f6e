#pragma once

#include "ai/AiChatState.h"
#include "platform/HttpClient.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

namespace quillo {

class StudentCatalogue;

// list_diff_images, view_diff_image, send_diff_image, in that order.
nlohmann::ordered_json expressionToolDefinitions();

// One expression image of the current student, built fresh from its gallery on every use.
struct ExpressionImage {
    QString tag;   // group + "#" + position from 1, or the image's label
    QString name;  // the group, or the label
    QString url;
    QString path;  // always "" for gallery images
    QString group;
    int groupIndex = 0;
    int withinIndex = 0;  // counts only kept images
    // group + "#" + position from 1 whatever the label: the key its label is kept under, and the
    // one tag that names exactly this picture (labels may be shared).
    QString groupTag;

    nlohmann::ordered_json toJson() const;
};

// The emotion a picture's file name shows ("默认", "开心", ...), or "未知".
QString emotionOf(const QString& address);
QString emotionOf(const ExpressionImage& image);

// Every image whose file name shows an emotion, group by group; labels replace tags.
QList<ExpressionImage> expressionImages(const AiChatState& state);
// An exact tag first, then the group#n tag a label replaced, else the one image whose tag contains
// the text; several or none find nothing.
std::optional<ExpressionImage> findImageByTag(const AiChatState& state, const QString& tag);
// The picture shown after a reply that sent none: preferably the plain idle face.
std::optional<ExpressionImage> defaultExpressionImage(const AiChatState& state);

// Fetches the tagged image into PictureCache/Messages and gives the file's absolute path; on
// failure nothing, with the reason in state.lastImageError. Pictures shipped with the
// application (qrc:, ":/" and file: addresses) are read without network.
QCoro::Task<std::optional<QString>> fetchExpressionImage(HttpClient& http, AiChatState& state, QString tag);
// The same for an image already found, so that a tag shared by several pictures cannot switch it.
QCoro::Task<std::optional<QString>> fetchExpressionImage(HttpClient& http, AiChatState& state, ExpressionImage image);

// A picture as a data address for the model: at most 192 px on its longer side, JPEG quality 60;
// bytes that do not decode go as they are with a type by file ending. Throws std::runtime_error
// when the file cannot be read.
QString imageFileToDataAddress(const QString& filePath);
QString imageBytesToDataAddress(const QByteArray& bytes, const QString& fileName);

// What a tool name that is not on offer gets: {ok: false, error: "未知工具: ..."}.
nlohmann::ordered_json unknownToolResult(const QString& name);

// Runs one of the three tools; unknown names answer with the list of tools. Never throws.
// A successful send_diff_image carries the cached file in `path`: the loop shows those pictures
// after the reply. `catalogue` names the student in the answers.
QCoro::Task<nlohmann::ordered_json> executeExpressionTool(HttpClient& http, const StudentCatalogue& catalogue,
                                                          AiChatState& state, QString name,
                                                          nlohmann::ordered_json arguments);

}  // namespace quillo
