/*
 * Finds an icon's code point by binary search in a constant table sorted by name, and registers
 * the font that draws it. The QML-facing calls go through the same lookup and turn a miss into an
 * empty string or -1. Lookups only read the table; the set of names already logged is shared and
 * sits behind a mutex.
 */
#include "ui/IconNames.h"

#include "platform/DebugLog.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <string_view>

namespace quillo {

namespace {

struct Entry {
    std::string_view name;
    char32_t codePoint;
};

constexpr Entry table[] = {
#include "IconCodePoints.inc"
};

constexpr bool byName(const Entry& a, const Entry& b) { return a.name < b.name; }
// The binary search in codePoint relies on this order.
static_assert(std::is_sorted(std::begin(table), std::end(table), byName), "IconCodePoints.inc must be sorted");

}  // namespace

namespace icons {

QString loadFont() {
    // The font database belongs to the QGuiApplication: none yet, nothing to load into.
    if (!qGuiApp) return {};
    // Runs once, so a failed load is remembered as "" and not tried again.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(fontResource));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (id < 0 || families.isEmpty()) {
            debugLog(QStringLiteral("图标字体加载失败: ") + QString::fromLatin1(fontResource));
            return QString();
        }
        return families.first();
    }();
    return family;
}

std::optional<char32_t> codePoint(QStringView name) {
    // Icon names are ASCII: anything else is no icon.
    if (name.isEmpty() || name.size() > 64) return std::nullopt;
    // The length check above keeps the index in bounds; no terminator is needed, as the view
    // carries its length.
    char ascii[64];
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (c > 0x7f) return std::nullopt;
        ascii[i] = static_cast<char>(c);
    }
    const std::string_view key(ascii, static_cast<std::size_t>(name.size()));
    const Entry* found = std::lower_bound(std::begin(table), std::end(table), Entry{key, 0}, byName);
    // lower_bound stops at the first name not less than the key, so a missing name can land on its
    // neighbour.
    if (found == std::end(table) || found->name != key) return std::nullopt;
    return found->codePoint;
}

std::size_t count() { return std::size(table); }

}  // namespace icons

QString IconNames::glyph(const QString& name) {
    if (name.isEmpty()) return {};
    if (const auto code = icons::codePoint(name)) {
        const char32_t one[] = {*code};
        // A code point above 0xFFFF becomes two UTF-16 units here.
        return QString::fromUcs4(one, 1);
    }
    static std::mutex mutex;
    static QSet<QString> told;
    {
        // The lock ends with this block, before the logging.
        std::lock_guard lock(mutex);
        if (told.contains(name)) return {};
        told.insert(name);
    }
    debugLog(QStringLiteral("图标名未知: ") + name);
    return {};
}

int IconNames::codePoint(const QString& name) {
    const auto code = icons::codePoint(name);
    return code ? static_cast<int>(*code) : -1;
}

}  // namespace quillo
