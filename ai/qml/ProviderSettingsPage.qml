// Delegates see the page's ids and take their model data as required properties.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Ai
import Quillo.Ui

// "模型供应商": which providers are enabled, and each one's key, address and default model.
AppPage {
    id: page
    objectName: "providerSettingsPage"
    routeName: Routes.providers

    readonly property ProviderListModel providers: AiPages.newProviderList(page)
    Component.onCompleted: page.providers.open()

    Flickable {
        id: flick
        objectName: "providerList"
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

            PlainLabel {
                objectName: "providerHint"
                Layout.fillWidth: true
                text: "勾选右侧开关启用供应商（可多选），点击列表展开配置各家 API Key 与模型"
                color: AppTheme.onSurfaceVariant
                font.pixelSize: AppTheme.bodyMedium
                wrapMode: Text.Wrap
            }
            PlainLabel {
                objectName: "providerSummary"
                Layout.fillWidth: true
                Layout.bottomMargin: AppTheme.spacing.small
                text: page.providers.summary
                color: AppTheme.onSurface
                font.pixelSize: AppTheme.bodyMedium
                wrapMode: Text.Wrap
            }

            Repeater {
                model: page.providers
                delegate: SettingsCard {
                    id: entry
                    required property int index
                    required property string providerId
                    required property string displayName
                    required property string secondLine
                    required property bool providerEnabled
                    required property bool customAddress
                    required property bool expanded
                    required property string keyInput
                    required property string urlInput
                    required property bool keyShown
                    required property bool fetching
                    required property var models
                    required property string defaultModel
                    required property string defaultModelLine

                    objectName: "provider_" + providerId
                    padding: 0

                    ItemDelegate {
                        id: entryHeader
                        objectName: "providerHeader_" + entry.providerId
                        Accessible.name: entry.displayName
                        Accessible.description: entry.secondLine
                        Layout.fillWidth: true
                        onClicked: page.providers.toggleExpanded(entry.index)
                        background: Rectangle {
                            color: entryHeader.down ? AppTheme.secondaryContainer : "transparent"
                            radius: AppTheme.cardRadius
                        }
                        contentItem: RowLayout {
                            spacing: AppTheme.spacing.medium
                            Icon {
                                name: "cloud"
                                color: entry.providerEnabled ? AppTheme.primary : AppTheme.onSurfaceVariant
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: AppTheme.spacing.tiny
                                PlainLabel {
                                    Layout.fillWidth: true
                                    text: entry.displayName
                                    color: AppTheme.onSurface
                                    font.pixelSize: AppTheme.bodyLarge
                                    elide: Text.ElideRight
                                }
                                PlainLabel {
                                    objectName: "providerSecondLine_" + entry.providerId
                                    Layout.fillWidth: true
                                    visible: entry.secondLine.length > 0
                                    text: entry.secondLine
                                    color: AppTheme.onSurfaceVariant
                                    font.pixelSize: AppTheme.bodyMedium - 1
                                    wrapMode: Text.WrapAnywhere
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                            }
                            ThemedSwitch {
                                objectName: "providerSwitch_" + entry.providerId
                                Accessible.name: "启用 " + entry.displayName
                                checked: entry.providerEnabled
                                // The stored state decides: a refused switch-off springs back.
                                onToggled: {
                                    const wanted = checked
                                    checked = Qt.binding(() => entry.providerEnabled)
                                    page.providers.setProviderEnabled(entry.index, wanted)
                                }
                            }
                        }
                    }

                    ColumnLayout {
                        objectName: "providerBody_" + entry.providerId
                        visible: entry.expanded
                        Layout.fillWidth: true
                        Layout.leftMargin: AppTheme.spacing.large
                        Layout.rightMargin: AppTheme.spacing.large
                        Layout.bottomMargin: AppTheme.spacing.medium
                        spacing: AppTheme.spacing.small

                        PlainLabel { text: "API KEY"; color: AppTheme.onSurfaceVariant }
                        RowLayout {
                            Layout.fillWidth: true
                            TextField {
                                objectName: "keyField_" + entry.providerId
                                Accessible.name: "API KEY"
                                Layout.fillWidth: true
                                text: entry.keyInput
                                placeholderText: "sk-…"
                                echoMode: entry.keyShown ? TextInput.Normal : TextInput.Password
                                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                                onTextEdited: page.providers.editApiKey(entry.index, text)
                            }
                            ToolButton {
                                objectName: "keyToggle_" + entry.providerId
                                text: entry.keyShown ? "隐藏" : "显示"
                                Accessible.name: entry.keyShown ? "隐藏 API KEY" : "显示 API KEY"
                                onClicked: page.providers.toggleKeyShown(entry.index)
                            }
                        }

                        PlainLabel { visible: entry.customAddress; text: "API 基础地址"; color: AppTheme.onSurfaceVariant }
                        TextField {
                            objectName: "urlField_" + entry.providerId
                            Accessible.name: "API 基础地址"
                            visible: entry.customAddress
                            Layout.fillWidth: true
                            text: entry.urlInput
                            placeholderText: "https://api.example.com/v1/"
                            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText
                            onTextEdited: page.providers.editCustomUrl(entry.index, text)
                        }

                        RowLayout {
                            Layout.fillWidth: true
                            PlainLabel {
                                objectName: "defaultModel_" + entry.providerId
                                Layout.fillWidth: true
                                text: entry.defaultModelLine
                                color: AppTheme.onSurface
                                elide: Text.ElideRight
                            }
                            Button {
                                objectName: "fetchModels_" + entry.providerId
                                visible: !entry.fetching
                                text: "获取模型列表"
                                Accessible.name: text
                                flat: true
                                onClicked: page.providers.fetchModels(entry.index)
                            }
                            BusyIndicator {
                                objectName: "fetchingModels_" + entry.providerId
                                visible: entry.fetching
                                running: entry.fetching
                                Layout.preferredWidth: AppTheme.icon.small
                                Layout.preferredHeight: AppTheme.icon.small
                            }
                        }

                        PlainLabel {
                            objectName: "modelHint_" + entry.providerId
                            visible: entry.models.length === 0
                            Layout.fillWidth: true
                            text: "展开后点击「获取模型列表」拉取该供应商模型"
                            color: AppTheme.onSurfaceVariant
                            font.pixelSize: AppTheme.bodyMedium - 1
                            wrapMode: Text.Wrap
                        }
                        Repeater {
                            model: entry.models
                            delegate: ItemDelegate {
                                id: modelRow
                                required property string modelData
                                objectName: "model_" + entry.providerId + "_" + modelData
                                Accessible.name: modelData
                                readonly property bool chosen: modelData === entry.defaultModel
                                Layout.fillWidth: true
                                onClicked: page.providers.chooseModel(entry.index, modelData)
                                contentItem: RowLayout {
                                    PlainLabel {
                                        Layout.fillWidth: true
                                        text: modelRow.modelData
                                        color: AppTheme.onSurface
                                        elide: Text.ElideRight
                                    }
                                    Icon {
                                        visible: modelRow.chosen
                                        name: "check"
                                        size: AppTheme.icon.compact
                                        color: AppTheme.primary
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
