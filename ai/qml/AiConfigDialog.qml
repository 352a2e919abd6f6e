pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillo.Ai
import Quillo.Ui

// "AI 会话配置": the open conversation's provider, model, system prompt, tools, streaming,
// memory and workspace.
// A provider choice applies at once; the rest only with "确定".
BaseDialog {
    id: dialog
    objectName: "aiConfigDialog"
    required property AiChatSession session

    width: Math.min(480, parent ? parent.width * 0.95 : 480)
    title: "AI 会话配置"

    AiConfigDraft {
        id: draft
        session: dialog.session
    }

    onAboutToShow: {
        draft.load()
        modelField.showDraft()
        // Set once as the dialog opens; a switch's checked bound to the draft left the style's
        // handle undrawn.
        toolsSwitch.checked = draft.toolsOn
        streamSwitch.checked = draft.streamOn
        memorySwitch.checked = draft.memoryOn
        sharedMemorySwitch.checked = draft.sharedMemoryOn
        workspaceSwitch.checked = draft.workspaceOn
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: AppTheme.spacing.small

        PlainComboBox {
            id: providerBox
            objectName: "aiProviderBox"
            Accessible.name: "模型供应商"
            Layout.fillWidth: true
            model: draft.providers
            textRole: "name"
            currentIndex: draft.providerIndex
            onActivated: index => {
                draft.chooseProvider(index)
                modelField.showDraft()
            }
        }
        RowLayout {
            Layout.fillWidth: true
            PlainLabel { text: "模型" }
            PlainComboBox {
                id: modelField
                objectName: "aiModelField"
                Accessible.name: "模型"
                Layout.fillWidth: true
                editable: true
                model: draft.modelChoices
                // The field shows the draft's model; a new list of choices resets a combo box's
                // text, so it is shown again once the list is in.
                function showDraft() {
                    currentIndex = find(draft.model)
                    if (editText !== draft.model) editText = draft.model
                }
                onModelChanged: redraw.restart()
                Timer {
                    id: redraw
                    interval: 0
                    onTriggered: modelField.showDraft()
                }
                onActivated: index => draft.model = textAt(index)
                Connections {
                    target: modelField.contentItem
                    ignoreUnknownSignals: true
                    // The field's own text: the combo box's editText follows it an event later.
                    function onTextEdited() { draft.model = (modelField.contentItem as TextInput).text }
                }
            }
            ToolButton {
                objectName: "aiModelRefresh"
                contentItem: Icon { name: "refresh" }
                Accessible.name: "刷新模型列表"
                visible: !dialog.session.modelListLoading
                ToolTip.visible: hovered
                ToolTip.text: "刷新模型列表"
                onClicked: dialog.session.startModelListRefresh()
            }
            BusyIndicator {
                visible: dialog.session.modelListLoading
                running: visible
                implicitWidth: AppTheme.icon.small
                implicitHeight: AppTheme.icon.small
            }
        }
        PlainLabel { text: "系统提示词" }
        TextArea {
            id: promptField
            objectName: "aiPromptField"
            Accessible.name: "系统提示词"
            Layout.fillWidth: true
            Layout.preferredHeight: font.pixelSize * 3 * 1.6
            placeholderText: "You are a student."
            wrapMode: TextEdit.Wrap
            text: draft.systemPrompt
            onTextChanged: draft.systemPrompt = text
        }
        Switch {
            id: toolsSwitch
            objectName: "aiToolsSwitch"
            Accessible.name: text
            text: "模型工具（差分图片 列出/查看/发送）"
            onToggled: draft.toolsOn = checked
        }
        Switch {
            id: streamSwitch
            objectName: "aiStreamSwitch"
            Accessible.name: text
            text: "流式输出"
            onToggled: draft.streamOn = checked
        }
        Switch {
            id: memorySwitch
            objectName: "aiMemorySwitch"
            Accessible.name: text
            text: "记住之前的对话"
            onToggled: draft.memoryOn = checked
        }
        RowLayout {
            Layout.fillWidth: true
            Switch {
                id: sharedMemorySwitch
                objectName: "aiSharedMemorySwitch"
                Layout.fillWidth: true
                Accessible.name: text
                text: "共享记忆"
                onToggled: draft.sharedMemoryOn = checked
            }
            Button {
                objectName: "aiStudentMemoryButton"
                text: "学生记忆"
                Accessible.name: text
                flat: true
                // Coloured like the dialog's own buttons, so it reads as one and not as a label.
                Material.foreground: AppTheme.primary
                onClicked: {
                    dialog.close()
                    draft.openNotebook()
                }
            }
        }
        PlainLabel {
            Layout.fillWidth: true
            visible: sharedMemorySwitch.checked
            wrapMode: Text.Wrap
            text: "同一学生的所有聊天共用一本记忆，模型可记下关于你的事"
            color: AppTheme.onSurfaceVariant
            font.pixelSize: AppTheme.text.caption
        }
        Switch {
            id: workspaceSwitch
            objectName: "aiWorkspaceSwitch"
            Accessible.name: text
            text: "工作区（模型可读写本地目录，默认关闭）"
            onToggled: draft.workspaceOn = checked
        }
        TextField {
            id: workspaceField
            objectName: "aiWorkspaceField"
            Accessible.name: placeholderText
            Layout.fillWidth: true
            visible: workspaceSwitch.checked
            placeholderText: "工作区目录"
            text: draft.workspaceFolder
            onTextEdited: draft.workspaceFolder = text
        }
        PlainLabel {
            visible: workspaceSwitch.checked
            text: "模型可在该目录内列出 / 读取 / 写入文件"
            color: AppTheme.onSurfaceVariant
            font.pixelSize: AppTheme.text.caption
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "aiConfigCancel"
            text: "取消"
            Accessible.name: text
            flat: true
            onClicked: dialog.close()
        }
        Button {
            objectName: "aiConfigConfirm"
            text: "确定"
            Accessible.name: text
            flat: true
            onClicked: {
                dialog.close()
                draft.apply()
            }
        }
    }
}
