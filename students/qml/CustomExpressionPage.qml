pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillo.Students
import Quillo.Ui

// "管理自定义差分": one custom student's expression pictures, four square cells a row. "+" adds
// pictures from the image picker; a tapped picture is deleted after a question.
AppPage {
    id: page
    objectName: "customExpressionPage"
    routeName: Routes.customExpressions
    property int studentId: 0

    title: expressions.title

    CustomExpressionModel {
        id: expressions
        catalogue: StudentCatalogue
        studentId: page.studentId
    }

    PlainLabel {
        objectName: "expressionsEmpty"
        anchors.centerIn: parent
        visible: expressions.count === 0
        horizontalAlignment: Text.AlignHCenter
        text: "还没有自定义差分\n点右下角「+」从相册添加"
        color: AppTheme.onSurfaceVariant
        font.pixelSize: AppTheme.bodyLarge
    }

    GridView {
        id: grid
        objectName: "expressionGrid"
        readonly property int spacing: 6
        anchors.fill: parent
        anchors.margins: grid.spacing
        visible: expressions.count > 0
        clip: true
        model: expressions
        cellWidth: Math.floor(width / 4)
        cellHeight: cellWidth
        ScrollBar.vertical: ScrollBar {}

        delegate: AbstractButton {
            id: cell
            required property int index
            required property string path
            required property string source
            required property string fileName
            objectName: "expression_" + fileName
            width: grid.cellWidth
            height: grid.cellHeight
            Accessible.name: "差分 " + fileName
            onClicked: expressions.startDelete(cell.path)
            contentItem: Item {}
            background: Rectangle {
                x: grid.spacing / 2
                y: grid.spacing / 2
                width: cell.width - grid.spacing
                height: cell.height - grid.spacing
                color: "white"
                radius: AppTheme.spacing.small
                Image {
                    anchors.fill: parent
                    anchors.margins: 2
                    source: cell.source
                    fillMode: Image.PreserveAspectFit
                    sourceSize.width: 256
                    sourceSize.height: 256
                    asynchronous: true
                }
            }
        }
    }

    RoundButton {
        objectName: "addExpressions"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: AppTheme.spacing.large
        width: AppTheme.size.fab
        height: AppTheme.size.fab
        radius: AppTheme.fabRadius
        contentItem: Icon { name: "add"; color: AppTheme.onPrimaryContainer }
        Accessible.name: "添加差分"
        Material.background: AppTheme.primaryContainer
        Material.foreground: AppTheme.onPrimaryContainer
        Material.elevation: 6
        onClicked: expressions.startAdd()
    }
}
