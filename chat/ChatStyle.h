#pragma once

#include "platform/QmlSingletons.h"

#include "store/AppSettings.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <array>
#include <optional>

namespace quillo {

class ChatStyleEditor;

// The look of every message bubble, as live values: each message view binds to them, so a
// change shows in every conversation at once. They start from the stored settings; changes
// reach the preference store only through store() and restoreDefaults().
class ChatStyle : public QObject, public ProvidedSingleton<ChatStyle> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double boxRadius READ boxRadius NOTIFY boxRadiusChanged)
    Q_PROPERTY(double emojiSize READ emojiSize NOTIFY emojiSizeChanged)
    // Opaque, each channel taken modulo 256.
    Q_PROPERTY(QColor normalBoxColor READ normalBoxColor NOTIFY normalBoxColorChanged)
    Q_PROPERTY(QColor senseiBoxColor READ senseiBoxColor NOTIFY senseiBoxColorChanged)
    Q_PROPERTY(QColor fontColor READ fontColor NOTIFY fontColorChanged)
    Q_PROPERTY(QColor senseiFontColor READ senseiFontColor NOTIFY senseiFontColorChanged)

public:
    enum class Colour { NormalBox, SenseiBox, Font, SenseiFont };

    static constexpr double defaultBoxRadius = 6;
    static constexpr double defaultEmojiSize = 130;
    static Rgb defaultColour(Colour which);

    explicit ChatStyle(AppSettings& settings, QObject* parent = nullptr);

    double boxRadius() const { return m_boxRadius; }
    double emojiSize() const { return m_emojiSize; }
    Rgb colour(Colour which) const { return m_colours[index(which)]; }
    QColor normalBoxColor() const { return opaqueColour(colour(Colour::NormalBox)); }
    QColor senseiBoxColor() const { return opaqueColour(colour(Colour::SenseiBox)); }
    QColor fontColor() const { return opaqueColour(colour(Colour::Font)); }
    QColor senseiFontColor() const { return opaqueColour(colour(Colour::SenseiFont)); }

    void setBoxRadius(double radius);
    void setEmojiSize(double size);
    void setColour(Colour which, Rgb rgb);

    // The editor of the chat style page, owned by `page`.
    Q_INVOKABLE quillo::ChatStyleEditor* newEditor(QObject* page);

    // Takes all six from the settings (as loaded at start, or stored since).
    void reload();
    // Writes all six to the preference store; true when every write succeeded.
    QCoro::Task<bool> store();
    // Back to the defaults, live and stored.
    QCoro::Task<bool> restoreDefaults();

signals:
    void boxRadiusChanged();
    void emojiSizeChanged();
    void normalBoxColorChanged();
    void senseiBoxColorChanged();
    void fontColorChanged();
    void senseiFontColorChanged();

private:
    static size_t index(Colour which) { return static_cast<size_t>(which); }
    static const char* keyOf(Colour which);
    void emitColourChanged(Colour which);
    void takeStored(const QString& key);

    AppSettings& m_settings;
    double m_boxRadius = defaultBoxRadius;
    double m_emojiSize = defaultEmojiSize;
    std::array<Rgb, 4> m_colours{};
};

// A text of the sticker-size field as a size: an integer above 0, written as optional sign and
// decimal digits or as "0x" and hexadecimal digits, white space around it ignored.
std::optional<qint64> parseStickerSize(const QString& text);

// The chat style page "自定义对话框": which pair of colours the sliders edit, the slider
// positions, the sticker-size text and the demonstration message. Every move changes the live
// ChatStyle at once.
class ChatStyleEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made for a page by ChatStyle.newEditor")
    // false: "普通消息" (student bubbles, student 115 speaks); true: "老师消息" (the teacher).
    Q_PROPERTY(bool teacherChosen READ teacherChosen NOTIFY pairChanged)
    Q_PROPERTY(qint64 speakerId READ speakerId NOTIFY pairChanged)
    Q_PROPERTY(double radiusSlider READ radiusSlider NOTIFY slidersChanged)
    // Red, green, blue of the chosen bubble colour and of the chosen text colour.
    Q_PROPERTY(QList<double> boxSliders READ boxSliders NOTIFY slidersChanged)
    Q_PROPERTY(QList<double> fontSliders READ fontSliders NOTIFY slidersChanged)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY sizeTextChanged)
    Q_PROPERTY(QVariantMap demoMessage READ demoMessage NOTIFY demoChanged)

public:
    static constexpr qint64 studentSpeaker = 115;
    static constexpr qint64 teacherSpeaker = 1;

    // `style` must outlive the editor.
    explicit ChatStyleEditor(ChatStyle& style, QObject* parent = nullptr);

    bool teacherChosen() const { return m_teacher; }
    qint64 speakerId() const { return m_teacher ? teacherSpeaker : studentSpeaker; }
    double radiusSlider() const { return m_radius; }
    QList<double> boxSliders() const { return m_box; }
    QList<double> fontSliders() const { return m_font; }
    QString sizeText() const { return m_sizeText; }
    QVariantMap demoMessage() const;

    Q_INVOKABLE void choosePair(bool teacher);
    Q_INVOKABLE void moveRadius(double value);
    Q_INVOKABLE void moveBoxSlider(int channel, double value);
    Q_INVOKABLE void moveFontSlider(int channel, double value);
    // The field's text as typed; a valid size changes the live sticker size.
    Q_INVOKABLE void editSize(const QString& text);
    Q_INVOKABLE void apply();
    Q_INVOKABLE void restoreDefaults();

    QCoro::Task<void> applyFlow();
    QCoro::Task<void> restoreDefaultsFlow();

signals:
    void pairChanged();
    void slidersChanged();
    void sizeTextChanged();
    // The demonstration is drawn again after every change on the page.
    void demoChanged();

private:
    ChatStyle::Colour boxColour() const;
    ChatStyle::Colour textColour() const;
    void loadColourSliders();
    void moveSlider(QList<double>& sliders, ChatStyle::Colour which, int channel, double value);

    ChatStyle& m_style;
    bool m_teacher = false;
    double m_radius = ChatStyle::defaultBoxRadius;
    QList<double> m_box{0, 0, 0};
    QList<double> m_font{0, 0, 0};
    QString m_sizeText;
};

}  // namespace quillo
