/*
 * Generates the sticker file names from number ranges, sorts them, and turns each into an address
 * on the wiki's image host. buildStickerStudent wraps the list as the one gallery group of a
 * custom student, so stickers take the same form as other students' images.
 */
#include "students/StickerStudent.h"

#include "platform/Endpoints.h"

#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

namespace quillo {
namespace {

// Pads to at least two digits: 7 gives "07", while 144 stays "144".
QString number(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Both ends are included, so 1 to 60 adds 60 names.
void addRange(std::vector<std::pair<QString, bool>>& out, int from, int to, const QString& suffix, bool cn = false) {
    for (int n = from; n <= to; ++n) out.emplace_back(QStringLiteral("ClanChat_Emoji_") + number(n) + suffix, cn);
}

}  // namespace

// The folder flag travels with its name through the sort. Order is by character, not by number:
// "100_Jp.png" comes before "61_CN.png", and "01_Kr (1).png" before "01_Kr.png", since a blank
// sorts before a dot.
QStringList stickerAddresses() {
    // (file name, whether it lives in the CN gallery folder)
    std::vector<std::pair<QString, bool>> files;
    // The ranges have gaps, such as no _Jp names from 113 to 138. With the Dummy and Tab names the
    // list holds 367 files.
    addRange(files, 61, 144, QStringLiteral("_CN.png"), true);
    addRange(files, 1, 112, QStringLiteral("_Jp.png"));
    addRange(files, 139, 144, QStringLiteral("_Jp.png"));
    addRange(files, 1, 60, QStringLiteral("_Kr.png"));
    addRange(files, 81, 112, QStringLiteral("_Kr.png"));
    addRange(files, 139, 144, QStringLiteral("_Kr.png"));
    addRange(files, 800, 831, QStringLiteral("_Kr.png"));
    addRange(files, 1, 20, QStringLiteral("_Kr (1).png"));
    for (int n = 1; n <= 4; ++n) {
        files.emplace_back(QStringLiteral("ClanChat_Emoji_Dummy") + number(n) + QStringLiteral(".png"), false);
        files.emplace_back(QStringLiteral("ClanChat_Emoji_Dummy") + number(n) + QStringLiteral(" (1).png"), false);
    }
    for (int n = 1; n <= 7; ++n)
        files.emplace_back(QStringLiteral("ClanChat_Emoji_Tab_") + QString::number(n) + QStringLiteral(".png"), false);

    // Plain character order: compare UTF-16 code units, no locale.
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return QString::compare(a.first, b.first, Qt::CaseSensitive) < 0; });

    // Only the host of the configured address is used; its scheme and path are dropped.
    const QString host = QUrl(endpoints::wikiImages()).host();
    QStringList out;
    out.reserve(static_cast<qsizetype>(files.size()));
    for (const auto& [name, cn] : files) {
        const QString folder =
            cn ? QStringLiteral("/images/gallery/3.游戏内-表情包/") : QStringLiteral("/images/gallery/16/");
        out.append(QStringLiteral("//") + host + folder + name);
    }
    return out;
}

EStudent buildStickerStudent() {
    EStudent sticker = EStudent::custom(7, QStringLiteral("社团"), QStringLiteral("表情"), QString());
    Json images = Json::array();
    for (const QString& address : stickerAddresses()) images.push_back(address.toStdString());
    sticker.gallery = Json::array({Json{{"title", "社团表情"}, {"images", std::move(images)}}});
    return sticker;
}

}  // namespace quillo
