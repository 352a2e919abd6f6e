import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo.Ui

// "感谢名单".
AppPage {
    id: page
    routeName: Routes.thanks
    objectName: "thanksPage"

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: AppTheme.spacing.large
        spacing: AppTheme.spacing.small
        PlainLabel { text: "主要开发者"; font.bold: true; font.pixelSize: AppTheme.bodyLarge + 2; color: AppTheme.onSurface }
        PlainLabel { text: "1. Quillo-AI 维护者"; color: AppTheme.onSurface }
        PlainLabel { text: "   软件的开发者及源码提供"; color: AppTheme.onSurfaceVariant }
    }
}
