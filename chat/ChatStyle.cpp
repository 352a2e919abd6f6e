/*
 * Keeps the live look of the message bubbles and the state of the page that edits it. Values enter
 * ChatStyle from the settings or from the editor, and its setters emit a signal only on a real
 * change. The editor keeps its own slider positions and size text, pushes each valid edit into the
 * live style, and passes on the style's signals as demoChanged. Nothing is written to the settings
 * until store() runs, directly or through restoreDefaults().
 */
#include "chat/ChatStyle.h"

#include "platform/DebugLog.h"
#include "platform/FlowRunner.h"

#include <QRegularExpression>

#include <cmath>

namespace quillo {

namespace {

// store() and restoreDefaults() walk this list, so a colour missing here would be neither saved
// nor reset. A new colour also needs room in m_colours, which is indexed by the enum value.
constexpr ChatStyle::Colour kAllColours[] = {ChatStyle::Colour::NormalBox, ChatStyle::Colour::SenseiBox,
                                             ChatStyle::Colour::Font, ChatStyle::Colour::SenseiFont};

// Three decimal texts, such as "76", "91", "112"; channels are not reduced modulo 256 here.
QStringList storedForm(const Rgb& rgb) {
    return {QString::number(rgb[0]), QString::number(rgb[1]), QString::number(rgb[2])};
}

}  // namespace

// Both text colours leave the switch and share the white below.
Rgb ChatStyle::defaultColour(Colour which) {
    switch (which) {
    case Colour::NormalBox:
        return {76, 91, 112};
    case Colour::SenseiBox:
        return {74, 138, 203};
    case Colour::Font:
    case Colour::SenseiFont:
        break;
    }
    return {255, 255, 255};
}

const char* ChatStyle::keyOf(Colour which) {
    switch (which) {
    case Colour::NormalBox:
        return keys::normalBoxColor;
    case Colour::SenseiBox:
        return keys::senseiBoxColor;
    case Colour::Font:
        return keys::fontColor;
    case Colour::SenseiFont:
        break;
    }
    return keys::senseiFontColor;
}

// The first reload() fills the live values before the settings' signals are connected; a later
// load takes all six again, dropping unsaved changes.
ChatStyle::ChatStyle(AppSettings& settings, QObject* parent) : QObject(parent), m_settings(settings) {
    reload();
    // A key written elsewhere (or by store()) is what the bubbles show from then on; keys not
    // written keep their unsaved live value.
    connect(&m_settings, &AppSettings::changed, this, &ChatStyle::takeStored);
    connect(&m_settings, &AppSettings::loaded, this, &ChatStyle::reload);
}

// The equality check also ends the round trip of a save: when the settings announce the value just
// written, takeStored() sets it again and nothing is emitted.
void ChatStyle::setBoxRadius(double radius) {
    if (radius == m_boxRadius) return;
    m_boxRadius = radius;
    emit boxRadiusChanged();
}

void ChatStyle::setEmojiSize(double size) {
    if (size == m_emojiSize) return;
    m_emojiSize = size;
    emit emojiSizeChanged();
}

// Compares the channels as held, not as drawn: 256 and 0 look the same but count as a change.
void ChatStyle::setColour(Colour which, Rgb rgb) {
    if (m_colours[index(which)] == rgb) return;
    m_colours[index(which)] = rgb;
    emitColourChanged(which);
}

void ChatStyle::emitColourChanged(Colour which) {
    switch (which) {
    case Colour::NormalBox:
        emit normalBoxColorChanged();
        break;
    case Colour::SenseiBox:
        emit senseiBoxColorChanged();
        break;
    case Colour::Font:
        emit fontColorChanged();
        break;
    case Colour::SenseiFont:
        emit senseiFontColorChanged();
        break;
    }
}

void ChatStyle::reload() {
    setBoxRadius(m_settings.boxRadius());
    setEmojiSize(m_settings.emojiSize());
    setColour(Colour::NormalBox, m_settings.normalBoxColor());
    setColour(Colour::SenseiBox, m_settings.senseiBoxColor());
    setColour(Colour::Font, m_settings.fontColor());
    setColour(Colour::SenseiFont, m_settings.senseiFontColor());
}

// A key that matches none of the six is ignored.
void ChatStyle::takeStored(const QString& key) {
    if (key == QLatin1String(keys::boxRadius)) setBoxRadius(m_settings.boxRadius());
    if (key == QLatin1String(keys::emojiSize)) setEmojiSize(m_settings.emojiSize());
    if (key == QLatin1String(keys::normalBoxColor)) setColour(Colour::NormalBox, m_settings.normalBoxColor());
    if (key == QLatin1String(keys::senseiBoxColor)) setColour(Colour::SenseiBox, m_settings.senseiBoxColor());
    if (key == QLatin1String(keys::fontColor)) setColour(Colour::Font, m_settings.fontColor());
    if (key == QLatin1String(keys::senseiFontColor)) setColour(Colour::SenseiFont, m_settings.senseiFontColor());
}

QCoro::Task<bool> ChatStyle::store() {
    // Every value is taken before the first write: a write announces its key, and the other
    // live values must not be read back from the older stored ones meanwhile.
    std::vector<std::pair<QString, PrefValue>> values;
    values.emplace_back(QString::fromLatin1(keys::boxRadius), PrefValue{m_boxRadius});
    values.emplace_back(QString::fromLatin1(keys::emojiSize), PrefValue{m_emojiSize});
    for (Colour which : kAllColours)
        values.emplace_back(QString::fromLatin1(keyOf(which)), PrefValue{storedForm(colour(which))});
    bool allSaved = true;
    // The writes run one after another. A failed one is logged and turns the result false, but the
    // remaining values are still tried.
    for (auto& [key, value] : values) {
        auto saving = m_settings.set(key, std::move(value));
        const bool saved = co_await std::move(saving);
        if (!saved) {
            debugLog(QStringLiteral("对话框样式未能写入设置: ") + key);
            allSaved = false;
        }
    }
    co_return allSaved;
}

// The live values must change first, because store() saves whatever is live when it starts.
QCoro::Task<bool> ChatStyle::restoreDefaults() {
    setBoxRadius(defaultBoxRadius);
    setEmojiSize(defaultEmojiSize);
    for (Colour which : kAllColours) setColour(which, defaultColour(which));
    auto saving = store();
    co_return co_await std::move(saving);
}

// " 0x82 " gives 130; "0", "-5" and "12.5" give nothing.
std::optional<qint64> parseStickerSize(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression hex(QStringLiteral("^0x[0-9A-Fa-f]+$"));
    const QString trimmed = text.trimmed();
    bool ok = false;
    qint64 value = 0;
    if (decimal.match(trimmed).hasMatch())
        value = trimmed.toLongLong(&ok, 10);
    else if (hex.match(trimmed).hasMatch())
        value = trimmed.mid(2).toLongLong(&ok, 16);
    if (!ok || value <= 0) return std::nullopt;
    return value;
}

// `page` becomes the QObject parent, so the editor is destroyed with it.
ChatStyleEditor* ChatStyle::newEditor(QObject* page) { return cppOwned(new ChatStyleEditor(*this, page)); }

// The size text drops any fraction: a live size of 130.5 shows as "130". The sliders start on the
// student pair, since m_teacher is false.
ChatStyleEditor::ChatStyleEditor(ChatStyle& style, QObject* parent)
    : QObject(parent), m_style(style), m_radius(style.boxRadius()),
      m_sizeText(QString::number(static_cast<qint64>(style.emojiSize()))) {
    loadColourSliders();
    // The demonstration follows the live values, whoever changes them.
    for (auto signal :
         {&ChatStyle::boxRadiusChanged, &ChatStyle::emojiSizeChanged, &ChatStyle::normalBoxColorChanged,
          &ChatStyle::senseiBoxColorChanged, &ChatStyle::fontColorChanged, &ChatStyle::senseiFontColorChanged})
        connect(&m_style, signal, this, &ChatStyleEditor::demoChanged);
}

// Uses the key names of ChatMessage::toJson(), without storageInfo. The speaker follows the chosen
// pair, 115 or 1, so a change of pair must also emit demoChanged().
QVariantMap ChatStyleEditor::demoMessage() const {
    return {
        {QStringLiteral("senderId"), speakerId()},
        {QStringLiteral("senderSkinIndex"), 0},
        {QStringLiteral("messageType"), 0},
        {QStringLiteral("sendMessageName"), QStringLiteral("演示")},
        {QStringLiteral("messageContentList"), QStringList{QStringLiteral("你好"), QStringLiteral("这是一段消息演示")}},
        {QStringLiteral("boxAlign"), false},
    };
}

ChatStyle::Colour ChatStyleEditor::boxColour() const {
    return m_teacher ? ChatStyle::Colour::SenseiBox : ChatStyle::Colour::NormalBox;
}

ChatStyle::Colour ChatStyleEditor::textColour() const {
    return m_teacher ? ChatStyle::Colour::SenseiFont : ChatStyle::Colour::Font;
}

// Only the slider positions are reduced: a channel of 300 shows as 44, while the style keeps 300
// until a slider of that colour is moved.
void ChatStyleEditor::loadColourSliders() {
    const Rgb box = m_style.colour(boxColour());
    const Rgb font = m_style.colour(textColour());
    // A slider runs from 0 to 255: it shows the channel as drawn, modulo 256.
    for (int i = 0; i < 3; ++i) {
        m_box[i] = box[size_t(i)] & 0xFF;
        m_font[i] = font[size_t(i)] & 0xFF;
    }
    emit slidersChanged();
}

// m_teacher has to be set before the sliders are loaded, because boxColour() and textColour()
// choose by it.
void ChatStyleEditor::choosePair(bool teacher) {
    if (teacher != m_teacher) {
        m_teacher = teacher;
        emit pairChanged();
    }
    loadColourSliders();
    emit demoChanged();
}

// m_radius is the slider's own copy; a radius changed elsewhere redraws the demonstration but does
// not move the slider.
void ChatStyleEditor::moveRadius(double value) {
    m_radius = value;
    emit slidersChanged();
    m_style.setBoxRadius(value);
    emit demoChanged();
}

// `sliders` and `which` must belong to the same colour, since the whole colour is rebuilt from all
// three positions. Fractions round up, so 75.2 becomes 76. A channel outside 0 to 2 is ignored,
// which keeps the list index in range.
void ChatStyleEditor::moveSlider(QList<double>& sliders, ChatStyle::Colour which, int channel, double value) {
    if (channel < 0 || channel > 2) return;
    sliders[channel] = value;
    emit slidersChanged();
    Rgb rgb{};
    for (int i = 0; i < 3; ++i) rgb[size_t(i)] = static_cast<int>(std::ceil(sliders[i]));
    m_style.setColour(which, rgb);
    emit demoChanged();
}

void ChatStyleEditor::moveBoxSlider(int channel, double value) { moveSlider(m_box, boxColour(), channel, value); }

void ChatStyleEditor::moveFontSlider(int channel, double value) { moveSlider(m_font, textColour(), channel, value); }

// The text is kept even when it is no valid size, and the live size then stays at the last valid
// one. Typing "130" digit by digit passes through the live sizes 1 and 13.
void ChatStyleEditor::editSize(const QString& text) {
    if (text != m_sizeText) {
        m_sizeText = text;
        emit sizeTextChanged();
    }
    if (const auto size = parseStickerSize(text)) {
        m_style.setEmojiSize(static_cast<double>(*size));
        emit demoChanged();
    }
}

void ChatStyleEditor::apply() { startFlow(applyFlow(), QStringLiteral("保存对话框样式")); }

// The result of store() is not passed on; a failed write shows only in the debug log.
QCoro::Task<void> ChatStyleEditor::applyFlow() {
    auto saving = m_style.store();
    co_await std::move(saving);
}

void ChatStyleEditor::restoreDefaults() { startFlow(restoreDefaultsFlow(), QStringLiteral("恢复对话框样式")); }

QCoro::Task<void> ChatStyleEditor::restoreDefaultsFlow() {
    auto restoring = m_style.restoreDefaults();
    // The live values are the defaults before the writes are awaited; the sliders follow at once.
    m_radius = ChatStyle::defaultBoxRadius;
    // This emits slidersChanged(), which also announces the radius, so m_radius has to be assigned
    // before it.
    loadColourSliders();
    emit demoChanged();
    co_await std::move(restoring);
}

}  // namespace quillo
