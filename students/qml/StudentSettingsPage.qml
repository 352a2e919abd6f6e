import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Students
import Quillo.Ui

// "学生设置": how names are written, the nicknames, the teacher's picture and the greeting.
AppPage {
    id: page
    routeName: Routes.studentSettings
    objectName: "studentSettingsPage"

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 2 * AppTheme.spacing.large
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            x: AppTheme.spacing.large
            y: AppTheme.spacing.large
            width: flick.width - 2 * AppTheme.spacing.large
            spacing: AppTheme.spacing.medium

            // Names
            SettingsCard {
                SettingsRow {
                    objectName: "familyNameRow"
                    title: "显示学生姓氏"
                    onClicked: StudentSettings.setFamilyName(!StudentSettings.familyName)
                    trailingItem: ThemedSwitch {
                        objectName: "familyNameSwitch"
                        Accessible.name: "显示学生姓氏"
                        checked: StudentSettings.familyName
                        onToggled: StudentSettings.setFamilyName(checked)
                    }
                }
                SettingsRow {
                    objectName: "nameReverseRow"
                    title: "姓名反转"
                    enabled: StudentSettings.nameReverseEnabled
                    onClicked: StudentSettings.setNameReverse(!StudentSettings.nameReverse)
                    trailingItem: ThemedSwitch {
                        objectName: "nameReverseSwitch"
                        Accessible.name: "姓名反转"
                        enabled: StudentSettings.nameReverseEnabled
                        checked: StudentSettings.nameReverse
                        // The stored value decides what the switch shows.
                        onToggled: { const wanted = checked; checked = Qt.binding(() => StudentSettings.nameReverse); StudentSettings.setNameReverse(wanted) }
                    }
                }
                SettingsRow {
                    objectName: "nameLanguageRow"
                    title: "学生名字语言"
                    trailingItem: PlainComboBox {
                        objectName: "nameLanguageSelector"
                        Accessible.name: "学生名字语言"
                        width: AppTheme.size.selectorWidth
                        model: StudentSettings.languageLabels
                        currentIndex: StudentSettings.languageIndex
                        onActivated: (index) => StudentSettings.setLanguage(index)
                    }
                }
            }

            // Persona
            SettingsCard {
                SettingsRow {
                    objectName: "nicknamesRow"
                    title: "学生备注"
                    onClicked: StudentSettings.openNicknames()
                    trailingItem: Icon {
                        objectName: "nicknamesArrow"
                        name: "chevron_right"
                        color: AppTheme.onSurfaceVariant
                    }
                }
                SettingsRow {
                    objectName: "teacherAvatarRow"
                    title: "设置老师头像"
                    onClicked: StudentSettings.setTeacherAvatar()
                    trailingItem: AvatarView {
                        objectName: "teacherAvatarPreview"
                        Accessible.name: "老师头像"
                        studentId: 1
                        size: AppTheme.icon.small
                    }
                }
                SettingsRow {
                    objectName: "greetingStudentRow"
                    title: "自定义学生"
                    onClicked: StudentSettings.chooseGreetingStudent()
                }
                SettingsRow {
                    objectName: "greetingTextRow"
                    title: "自定义问候语"
                    onClicked: greetingDialog.open()
                }
            }
        }
    }

    GreetingDialog { id: greetingDialog }
}
