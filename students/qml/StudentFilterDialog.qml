pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Students
import Quillo.Ui

// The picker's filter: one drop-down a row. "确认" closes it confirmed; "重置" sets every value to
// "全部" and closes it unconfirmed, as does closing it any other way.
BaseDialog {
    id: dialog
    objectName: "studentFilterDialog"
    required property StudentFilter filter
    property bool confirmed: false
    // After every close, whichever way.
    signal finished(bool confirmed)

    width: 300
    title: "筛选选择"

    onAboutToShow: dialog.confirmed = false
    onClosed: dialog.finished(dialog.confirmed)

    footer: DialogButtonBox {
        Button {
            objectName: "filterReset"
            text: "重置"
            Accessible.name: text
            flat: true
            // Neither role closes the dialog by itself: each button says how it closes.
            DialogButtonBox.buttonRole: Dialog.ResetRole
            onClicked: {
                dialog.filter.reset()
                dialog.close()
            }
        }
        Button {
            objectName: "filterConfirm"
            text: "确认"
            Accessible.name: text
            flat: true
            DialogButtonBox.buttonRole: Dialog.ApplyRole
            onClicked: {
                dialog.confirmed = true
                dialog.close()
            }
        }
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: AppTheme.spacing.small

        FilterRow {
            objectName: "filterRelease"
            label: "实装状态"
            options: dialog.filter.releaseOptions
            value: dialog.filter.release
            onPicked: index => dialog.filter.release = index
        }
        FilterRow {
            objectName: "filterSchool"
            visible: dialog.filter.schoolOptions.length > 0
            label: "所属组织"
            options: dialog.filter.schoolOptions
            value: dialog.filter.school
            onPicked: index => dialog.filter.school = index
        }
        FilterRow {
            objectName: "filterAttack"
            label: "攻击类型"
            options: dialog.filter.attackOptions
            value: dialog.filter.attack
            onPicked: index => dialog.filter.attack = index
        }
        FilterRow {
            objectName: "filterDefence"
            label: "防御类型"
            options: dialog.filter.defenceOptions
            value: dialog.filter.defence
            onPicked: index => dialog.filter.defence = index
        }
    }

    component FilterRow: RowLayout {
        id: row
        property string label
        property var options: []
        property int value
        signal picked(int index)
        Layout.fillWidth: true
        PlainLabel {
            text: row.label
            color: AppTheme.onSurface
            Layout.fillWidth: true
        }
        PlainComboBox {
            objectName: row.objectName + "Box"
            Accessible.name: row.label
            model: row.options
            currentIndex: row.value
            Layout.preferredWidth: AppTheme.size.selectorWidth
            onActivated: index => row.picked(index)
        }
    }
}
