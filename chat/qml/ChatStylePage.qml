// Delegates see the page's ids and take their model data as required properties.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Chat
import Quillo.Ui

// "自定义对话框": bubble colours, text colours, corner radius and sticker size, edited against a
// demonstration message. Moves change every conversation at once; the buttons store them.
AppPage {
    id: page
    objectName: "chatStylePage"
    routeName: Routes.chatStyle

    readonly property ChatStyleEditor editor: ChatStyle.newEditor(page)

    component SectionTitle: PlainLabel {
        Layout.fillWidth: true
        Layout.topMargin: AppTheme.spacing.small
        color: AppTheme.onSurface
        font.pixelSize: AppTheme.bodyLarge
        font.bold: true
    }

    // One slider per channel: red, green, blue.
    component ChannelSliders: ColumnLayout {
        id: channels
        required property string prefix
        // What a screen reader calls the sliders, before the channel letter.
        required property string title
        required property var values
        signal moved(int channel, real value)
        Layout.fillWidth: true
        spacing: 0
        Repeater {
            model: ["R", "G", "B"]
            delegate: RowLayout {
                id: channelRow
                required property int index
                required property string modelData
                Layout.fillWidth: true
                PlainLabel {
                    Layout.preferredWidth: AppTheme.spacing.huge
                    text: channelRow.modelData
                    color: AppTheme.onSurfaceVariant
                }
                Slider {
                    objectName: channels.prefix + channelRow.modelData
                    Accessible.name: channels.title + " " + channelRow.modelData
                    Layout.fillWidth: true
                    from: 0
                    to: 255
                    value: channels.values[channelRow.index]
                    onMoved: channels.moved(channelRow.index, value)
                }
                PlainLabel {
                    Layout.preferredWidth: AppTheme.spacing.huge * 1.5
                    text: Math.ceil(channels.values[channelRow.index])
                    color: AppTheme.onSurfaceVariant
                    horizontalAlignment: Text.AlignRight
                }
            }
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 2 * AppTheme.spacing.large
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: AppTheme.spacing.large
            y: AppTheme.spacing.large
            width: flick.width - 2 * AppTheme.spacing.large
            spacing: AppTheme.spacing.small

            RowLayout {
                spacing: AppTheme.spacing.medium
                Button {
                    objectName: "pairStudent"
                    text: "普通消息"
                    Accessible.name: text
                    highlighted: !page.editor.teacherChosen
                    onClicked: page.editor.choosePair(false)
                }
                Button {
                    objectName: "pairTeacher"
                    text: "老师消息"
                    Accessible.name: text
                    highlighted: page.editor.teacherChosen
                    onClicked: page.editor.choosePair(true)
                }
            }

            // The demonstration message, drawn from the live values.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: demo.implicitHeight + 2 * AppTheme.spacing.medium
                radius: AppTheme.cardRadius
                color: AppTheme.canvas
                border.color: AppTheme.outlineVariant
                border.width: 1

                // The same view a conversation draws, without Markdown.
                MessageView {
                    id: demo
                    objectName: "styleDemo"
                    message: page.editor.demoMessage
                    markdown: false
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: AppTheme.spacing.medium
                }
            }

            SectionTitle { text: "圆角弧度" }
            Slider {
                objectName: "radiusSlider"
                Accessible.name: "圆角弧度"
                Layout.fillWidth: true
                from: 0
                to: 10
                value: page.editor.radiusSlider
                onMoved: page.editor.moveRadius(value)
            }

            SectionTitle { text: "对话框颜色" }
            ChannelSliders {
                prefix: "box"
                title: "对话框颜色"
                values: page.editor.boxSliders
                onMoved: (channel, value) => page.editor.moveBoxSlider(channel, value)
            }

            SectionTitle { text: "字体颜色" }
            ChannelSliders {
                prefix: "font"
                title: "字体颜色"
                values: page.editor.fontSliders
                onMoved: (channel, value) => page.editor.moveFontSlider(channel, value)
            }

            SectionTitle { text: "差分表情大小" }
            RowLayout {
                spacing: AppTheme.spacing.small
                TextField {
                    objectName: "emojiSizeField"
                    Accessible.name: "差分表情大小"
                    Layout.preferredWidth: AppTheme.size.selectorWidth
                    text: page.editor.sizeText
                    inputMethodHints: Qt.ImhPreferNumbers
                    onTextEdited: page.editor.editSize(text)
                }
                PlainLabel { text: "px"; color: AppTheme.onSurfaceVariant }
            }

            RowLayout {
                Layout.topMargin: AppTheme.spacing.medium
                spacing: AppTheme.spacing.medium
                Button {
                    objectName: "applyStyle"
                    text: "应用所有修改"
                    Accessible.name: text
                    highlighted: true
                    onClicked: page.editor.apply()
                }
                Button {
                    objectName: "restoreStyle"
                    text: "恢复默认数值"
                    Accessible.name: text
                    onClicked: page.editor.restoreDefaults()
                }
            }
        }
    }
}
