import QtQuick
import QtQuick.Controls
import QtTest
import Quillo.Platform
import Quillo.Ai
import Quillo.Ui
import Quillo.Test

Item {
    id: root
    width: 520
    height: 900

    InteractionLayer { id: layer }

    Component { id: pageComponent; ProviderSettingsPage { anchors.fill: parent } }

    TestCase {
        name: "ProviderSettings"
        when: windowShown

        function item(within, name) {
            const found = findChild(within, name)
            verify(found, "no item named " + name)
            return found
        }

        function typeText(text) {
            for (const ch of text) keyClick(ch)
        }

        function configs() { return JSON.parse(TestDriver.textSetting("aiProviderConfigs")) }

        function openPage(config) {
            TestDriver.setTextSetting("aiProviderConfigs", config)
            const page = createTemporaryObject(pageComponent, root)
            tryVerify(() => findChild(page, "provider_custom") !== null)
            waitForRendering(page)
            return page
        }

        function test_entries_in_table_order_with_hint_and_summary() {
            const page = openPage('{"openai":{"enabled":true}}')
            compare(item(page, "providerHint").text,
                    "勾选右侧开关启用供应商（可多选），点击列表展开配置各家 API Key 与模型")
            compare(item(page, "providerSummary").text, "已启用（2 家）：OpenAI、DeepSeek")
            const ids = ["deepseek", "openai", "moonshot", "zhipu", "ollama", "lmstudio", "custom"]
            let previousY = -1
            for (const id of ids) {
                const entry = item(page, "provider_" + id)
                verify(entry.y > previousY, id + " below the one before")
                previousY = entry.y
                verify(!item(page, "providerBody_" + id).visible, "entries start folded")
            }
            compare(item(page, "providerSecondLine_openai").text, "已启用 · https://api.openai.com/v1/")
            compare(item(page, "providerSecondLine_ollama").text, "http://localhost:11434/v1/")
            verify(!item(page, "providerSecondLine_custom").visible)
            verify(item(page, "providerSwitch_deepseek").checked)
            verify(!item(page, "providerSwitch_zhipu").checked)
        }

        function test_switches_follow_the_rule_and_say_so() {
            const page = openPage('{"deepseek":{"enabled":true}}')
            const only = item(page, "providerSwitch_deepseek")
            mouseClick(only)
            compare(item(layer, "toastText").text, "至少需要启用一家供应商")
            verify(only.checked, "the only enabled provider stays on")
            compare(configs().deepseek.enabled, true)

            const ollama = item(page, "providerSwitch_ollama")
            mouseClick(ollama)
            compare(item(layer, "toastText").text, "已启用 Ollama（本地）")
            verify(ollama.checked)
            compare(item(page, "providerSummary").text, "已启用（2 家）：DeepSeek、Ollama（本地）")
            compare(item(page, "providerSecondLine_ollama").text, "已启用 · http://localhost:11434/v1/")

            mouseClick(only)
            compare(item(layer, "toastText").text, "已停用 DeepSeek")
            verify(!only.checked)
            compare(configs().deepseek.enabled, false)
            compare(configs().ollama.enabled, true)
        }

        function test_expanded_entry_edits_key_and_address() {
            const page = openPage('{"deepseek":{"enabled":true,"apiKey":"sk-old"}}')
            mouseClick(item(page, "providerHeader_custom"))
            tryVerify(() => item(page, "providerBody_custom").visible)
            verify(item(page, "urlField_custom").visible, "the custom provider takes an address")
            compare(item(page, "defaultModel_custom").text, "默认模型：未设置")
            verify(item(page, "modelHint_custom").visible)
            verify(item(page, "fetchModels_custom").visible)

            const url = item(page, "urlField_custom")
            url.forceActiveFocus()
            typeText(" http://h:1/v1/")
            compare(configs().custom.customUrl, "http://h:1/v1/")
            compare(url.text, " http://h:1/v1/", "the field keeps what was typed")

            mouseClick(item(page, "providerHeader_deepseek"))
            tryVerify(() => item(page, "providerBody_deepseek").visible)
            verify(!item(page, "urlField_deepseek").visible)
            compare(item(page, "defaultModel_deepseek").text, "默认模型：deepseek-chat")
            const key = item(page, "keyField_deepseek")
            compare(key.text, "sk-old")
            compare(key.echoMode, TextInput.Password, "a key is hidden until asked for")
            mouseClick(item(page, "keyToggle_deepseek"))
            compare(key.echoMode, TextInput.Normal)
            key.forceActiveFocus()
            key.cursorPosition = key.text.length
            typeText("9 ")
            compare(configs().deepseek.apiKey, "sk-old9")
            compare(key.text, "sk-old9 ")

            // A press while the list still scrolls to the focused field only stops the scroll. On a
            // loaded machine that scroll may start a frame after typing: the list must be still
            // over a drawn frame, not only at one look.
            const list = item(page, "providerList")
            tryVerify(() => !list.moving)
            waitForRendering(list)
            tryVerify(() => !list.moving)
            mouseClick(item(page, "providerHeader_deepseek"))
            tryVerify(() => !item(page, "providerBody_deepseek").visible)
        }

        function test_screenshot_shows_the_opened_provider() {
            const page = openPage('{"deepseek":{"enabled":true},"lmstudio":{"enabled":true}}')
            mouseClick(item(page, "providerHeader_openai"))
            const body = item(page, "providerBody_openai")
            tryVerify(() => body.visible && !item(page, "providerList").moving)
            waitForRendering(page)
            // The opened provider's settings are inside the picture, below its header.
            const top = body.mapToItem(root, 0, 0)
            const header = item(page, "providerHeader_openai").mapToItem(root, 0, 0)
            verify(top.y > header.y && top.y < root.height, "body at " + top.y + " in " + root.height)
            const image = grabImage(root)
            compare(image.width, root.width)
            compare(image.height, root.height)
            image.save(TestDriver.screenshotPath("provider_settings"))
        }
    }
}
