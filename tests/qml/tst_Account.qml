import QtQuick
import QtQuick.Controls
import QtTest
import Quillo.Platform
import Quillo.Account
import Quillo.Ui
import Quillo.Test

Item {
    id: root
    width: 520
    height: 900

    InteractionLayer { id: layer }

    Component { id: pageComponent; AccountPage { anchors.fill: parent } }

    TestCase {
        name: "Account"
        when: windowShown

        function item(within, name) {
            const found = findChild(within, name)
            verify(found, "no item named " + name)
            return found
        }

        function typeInto(field, text) {
            mouseClick(field)
            for (const ch of text) keyClick(ch)
        }

        function openPage() {
            const page = createTemporaryObject(pageComponent, root)
            waitForRendering(page)
            return page
        }

        function init() {
            TestDriver.startAccountServer()
            TestDriver.signOut()
            TestDriver.reset()
        }

        function test_signed_out_tabs_fields_hints_and_eyes() {
            const page = openPage()
            compare(page.header.title, "账户设置")
            verify(item(page, "signedOutForms").visible)
            verify(!item(page, "accountGroup").visible)
            verify(!item(page, "logoutButton").visible)
            compare(item(page, "tab_登录").text, "登录")
            compare(item(page, "tab_注册").text, "注册")
            verify(item(page, "loginForm").visible)
            verify(!item(page, "registerForm").visible)

            const password = item(page, "loginPasswordInput")
            compare(password.echoMode, TextInput.Password)
            mouseClick(item(page, "loginPasswordEye"))
            compare(password.echoMode, TextInput.Normal)
            mouseClick(item(page, "loginPasswordEye"))
            compare(password.echoMode, TextInput.Password)
            compare(item(page, "loginButton").text, "登录")

            mouseClick(item(page, "tab_注册"))
            tryVerify(() => item(page, "registerForm").visible)
            // The form area takes the taller form's height (a few layout passes) before anything
            // in it is clicked.
            tryVerify(() => item(page, "signedOutForms").height > item(page, "registerForm").height)
            compare(item(page, "registerUsernameHint").text, "3-20 位字母/数字/下划线/中文")
            compare(item(page, "registerEmailHint").text, "注册后自动绑定，不做验证码校验")
            compare(item(page, "registerPasswordHint").text, "6-64 位")
            verify(!item(page, "registerConfirmationHint").visible)
            verify(item(page, "registerEmailInput").inputMethodHints & Qt.ImhEmailCharactersOnly)
            compare(item(page, "registerConfirmationInput").echoMode, TextInput.Password)
            mouseClick(item(page, "registerConfirmationEye"))
            compare(item(page, "registerConfirmationInput").echoMode, TextInput.Normal)
            // Each password keeps its own flag.
            compare(item(page, "registerPasswordInput").echoMode, TextInput.Password)
            compare(item(page, "registerButton").text, "注册并登录")

            // What was typed stays when the tabs change.
            typeInto(item(page, "registerUsernameInput"), "abc")
            mouseClick(item(page, "tab_登录"))
            mouseClick(item(page, "tab_注册"))
            compare(item(page, "registerUsernameInput").text, "abc")
            waitForRendering(page)
            grabImage(page).save(TestDriver.screenshotPath("account_register"))
        }

        function test_register_validates_and_logs_in_through_the_server() {
            const page = openPage()
            mouseClick(item(page, "loginButton"))
            compare(item(layer, "toastText").text, "请输入用户名和密码")

            mouseClick(item(page, "tab_注册"))
            tryVerify(() => item(page, "registerForm").visible)
            typeInto(item(page, "registerUsernameInput"), "teacher")
            typeInto(item(page, "registerEmailInput"), "t@school.cn")
            typeInto(item(page, "registerPasswordInput"), "secret1")
            typeInto(item(page, "registerConfirmationInput"), "secret2")
            mouseClick(item(page, "registerButton"))
            compare(item(layer, "toastText").text, "两次输入的密码不一致")

            item(page, "registerConfirmationInput").clear()
            typeInto(item(page, "registerConfirmationInput"), "secret1")
            mouseClick(item(page, "registerButton"))
            tryCompare(item(layer, "toastText"), "text", "注册成功，已自动登录")
            tryVerify(() => item(page, "accountGroup").visible)
            verify(!item(page, "signedOutForms").visible)
            verify(item(page, "registerButton").enabled, "not busy after the answer")
        }

        function test_signed_in_rows_and_the_backup_dialog() {
            TestDriver.signIn("sensei", "")
            const page = openPage()
            verify(item(page, "accountGroup").visible)
            compare(item(page, "accountInfoRow").title, "sensei")
            compare(item(page, "accountInfoRowSubtitle").text, "未绑定邮箱 · 点击头像上传")
            verify(item(page, "accountAvatarIcon").visible)
            compare(item(page, "devicesRow").title, "登录设备")
            compare(item(page, "devicesRowSubtitle").text, "查看账号登录过的设备，可让其它设备退出登录")
            compare(item(page, "serverRowSubtitle").text, TestDriver.startAccountServer())
            verify(item(page, "logoutButton").visible)
            tryCompare(item(page, "backupRowSubtitle"), "text",
                       "点击备份 / 恢复备份\n每个账号仅 1 份额度，新备份会直接覆盖")
            grabImage(page).save(TestDriver.screenshotPath("account_signed_in"))

            mouseClick(item(page, "backupRow"))
            const dialog = item(page, "backupDialog")
            tryVerify(() => dialog.opened)
            compare(dialog.title, "备份")
            compare(item(dialog.contentItem, "backupNowRowSubtitle").text, "上传应用数据到服务器（不含离线资源）")
            const restore = item(dialog.contentItem, "restoreRow")
            tryCompare(item(dialog.contentItem, "restoreRowSubtitle"), "text", "服务器上还没有备份")
            verify(!restore.enabled)
            compare(item(dialog.contentItem, "autoBackupRowSubtitle").text, "开启后每天首次启动自动备份一次")
            verify(!item(dialog.contentItem, "autoBackupSwitch").checked)
            compare(item(dialog.contentItem, "backupSmallPrint").text,
                    "每个账号只有 1 个备份额度，再次备份会直接删除并替换上一次备份。")
            mouseClick(item(dialog.footer, "backupDialogCancel"))
            tryVerify(() => !dialog.visible)
        }

        function test_logout_asks_then_shows_the_forms() {
            TestDriver.signIn("sensei", "s@b.cn")
            const page = openPage()
            compare(item(page, "accountInfoRowSubtitle").text, "s@b.cn")
            mouseClick(item(page, "logoutButton"))
            const confirm = item(layer, "confirmDialog")
            tryVerify(() => confirm.opened)
            compare(confirm.title, "退出登录")
            compare(item(layer, "confirmText").text, "确定要退出当前账号吗？")
            mouseClick(item(layer, "confirmYes"))
            tryCompare(item(layer, "toastText"), "text", "已退出登录")
            tryVerify(() => !confirm.visible)
            tryVerify(() => item(page, "signedOutForms").visible)
            verify(!item(page, "accountGroup").visible)
        }

        function test_backup_chooser_answers_the_tapped_row_or_nothing() {
            TestDriver.chooseBackup("选择要恢复的备份", ["old.zip|0.00 MB · 2024-12-01 08:00:00", "-|3.00 MB · 2025-01-02 03:04:05"])
            const chooser = item(layer, "backupChooser")
            tryVerify(() => chooser.opened)
            compare(chooser.title, "选择要恢复的备份")
            compare(chooser.width, 320)
            compare(chooser.height, 360)
            const second = item(chooser.contentItem, "backupChoice_1")
            compare(second.title, "-")
            compare(second.detail, "3.00 MB · 2025-01-02 03:04:05")
            mouseClick(second)
            tryVerify(() => TestDriver.answers.length === 1)
            compare(TestDriver.answers[0], 1)
            tryVerify(() => !chooser.visible)

            TestDriver.chooseBackup("选择要恢复的备份", ["a.zip|x", "b.zip|y"])
            tryVerify(() => chooser.opened)
            mouseClick(item(chooser.footer, "backupChooserCancel"))
            tryVerify(() => TestDriver.answers.length === 2)
            compare(TestDriver.answers[1], undefined)  // a null QVariant: nothing chosen
            tryVerify(() => !chooser.visible)
        }
    }
}
