import QtQuick
import QtQuick.Controls
import QtTest
import Quillo.Platform
import Quillo.Shell
import Quillo.Ui

// Every route's page, from whichever module draws it, is made once; any QML warning on the way
// (a missing property, an unresolved type, a binding to undefined) fails the route.
Item {
    id: root
    width: 1000
    height: 640

    InteractionLayer { id: layer }

    TestCase {
        name: "RouteTable"
        when: windowShown

        function cleanup() {
            for (let n = 0; n < 3 && Navigator.dialogCount > 0; ++n) Navigator.back()
            tryCompare(Navigator, "dialogCount", 0)
        }

        function test_every_route_page_loads_without_warnings_data() {
            verify(Routes.all.length > 0)
            return Routes.all.map(route => ({ tag: route, route: route }))
        }

        function test_every_route_page_loads_without_warnings(data) {
            failOnWarning(/.?/)
            const component = Qt.createComponent(Routes.pageFor(data.route))
            compare(component.status, Component.Ready, component.errorString())
            const page = createTemporaryObject(component, root, { routeName: data.route, width: root.width, height: root.height })
            verify(page, "page of " + data.route)
            compare(page.routeName, data.route)
            waitForRendering(page)
        }

        // Each screen's title bar shows what the route table says; screens whose title follows
        // their data (a chat's name, a student's expressions) and those without a bar are not here.
        function test_screen_shows_its_route_title_data() {
            return [
                { route: Routes.appearance, title: "软件设置" },
                { route: Routes.about, title: "关于软件" },
                { route: Routes.thanks, title: "感谢名单" },
                { route: Routes.customStudents, title: "自定义学生列表" },
                { route: Routes.nicknames, title: "学生备注" },
                { route: Routes.studentSettings, title: "学生设置" },
                { route: Routes.dataManagement, title: "数据管理" },
                { route: Routes.providers, title: "模型供应商" },
                { route: Routes.studentPicker, title: "请选择学生" },
                { route: Routes.account, title: "账户设置" },
                { route: Routes.devices, title: "登录设备" },
                { route: Routes.chatStyle, title: "自定义对话框" },
            ].map(c => Object.assign({ tag: c.route }, c))
        }

        function test_screen_shows_its_route_title(data) {
            compare(Routes.title(data.route), data.title)
            const page = createTemporaryObject(Qt.createComponent(Routes.pageFor(data.route)), root,
                                               { routeName: data.route, width: root.width, height: root.height })
            verify(page, "page of " + data.route)
            verify(page.header.visible)
            compare(page.header.title, data.title)
        }
    }
}
