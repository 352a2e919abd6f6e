pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillo.Ui

// Lists every group by name; choosing one reports its index and closes.
BaseDialog {
    id: dialog
    objectName: "groupChooser"
    property var groupNames: []
    signal chosen(int index)

    width: Math.min(AppTheme.size.dialogWidth, parent ? parent.width * 0.9 : AppTheme.size.dialogWidth)
    title: "请选择分组"

    ListView {
        implicitHeight: Math.min(contentHeight, 360)
        width: dialog.availableWidth
        clip: true
        model: dialog.groupNames
        delegate: PlainItemDelegate {
            required property string modelData
            required property int index
            objectName: "chooseGroup_" + modelData
            width: ListView.view.width
            text: modelData
            Accessible.name: modelData
            onClicked: {
                dialog.close()
                dialog.chosen(index)
            }
        }
    }
}
