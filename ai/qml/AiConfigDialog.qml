pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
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
    property var providers: []

    width: Math.min(480, parent ? parent.width * 0.95 : 480)
    title: "AI 会话配置"

    onAboutToShow: {
        dialog.providers = dialog.session.enabledProviderChoices()
        let shown = 0
        for (let i = 0; i < dialog.providers.length; ++i)
            if (dialog.providers[i].id === dialog.session.provider) shown = i
        providerBox.currentIndex = shown
        modelField.editText = dialog.session.model
        promptField.text = dialog.session.systemPrompt
        toolsSwitch.checked = dialog.session.toolsOn
        workspaceSwitch.checked = dialog.session.workspaceOn
        streamSwitch.checked = dialog.session.streamOn
        memorySwitch.checked = dialog.session.memoryOn
        workspaceField.text = dialog.session.workspaceFolderText()
        dialog.session.startModelListRefresh()
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: AppTheme.spacing.small

        PlainComboBox {
            id: providerBox
            objectName: "aiProviderBox"
            Accessible.name: "模型供应商"
            Layout.fillWidth: true
            model: dialog.providers
            textRole: "name"
            onActivated: index => {
                const id = dialog.providers[index].id
                modelField.editText = dialog.session.changeProvider(id)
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
                model: {
                    const list = dialog.session.modelList.slice()
                    if (dialog.session.model !== "" && list.indexOf(dialog.session.model) < 0) list.push(dialog.session.model)
                    return list
                }
                onActivated: index => modelField.editText = modelField.textAt(index)
            }
            ToolButton {
                objectName: "aiModelRefresh"
                text: "⟳"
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
        }
        Switch {
            id: toolsSwitch
            objectName: "aiToolsSwitch"
            Accessible.name: text
            text: "模型工具（差分图片 列出/查看/发送）"
        }
        Switch {
            id: streamSwitch
            objectName: "aiStreamSwitch"
            Accessible.name: text
            text: "流式输出"
            checked: true
        }
        Switch {
            id: memorySwitch
            objectName: "aiMemorySwitch"
            Accessible.name: text
            text: "记住之前的对话"
            checked: true
        }
        Switch {
            id: workspaceSwitch
            objectName: "aiWorkspaceSwitch"
            Accessible.name: text
            text: "工作区（模型可读写本地目录，默认关闭）"
        }
        TextField {
            id: workspaceField
            objectName: "aiWorkspaceField"
            Accessible.name: placeholderText
            Layout.fillWidth: true
            visible: workspaceSwitch.checked
            placeholderText: "工作区目录"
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
                const model = modelField.editText.trim()
                const provider = dialog.providers.length > 0
                    ? dialog.providers[Math.max(0, providerBox.currentIndex)].id : dialog.session.provider
                dialog.close()
                dialog.session.applyConfigurationResult({
                    provider: provider,
                    systemPrompt: promptField.text,
                    model: model !== "" ? model : dialog.session.model,
                    tools: toolsSwitch.checked ? "1" : "0",
                    workspace: workspaceSwitch.checked ? "1" : "0",
                    workspacePath: workspaceField.text.trim(),
                    stream: streamSwitch.checked ? "1" : "0",
                    memory: memorySwitch.checked ? "1" : "0"
                })
            }
        }
    }
}
