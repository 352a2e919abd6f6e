import QtQuick
import Quillo.Chat

// One message drawn from its stored object (the chat style page's demonstration), in the same
// shapes as a conversation. Drawn anew whenever the object changes.
Loader {
    id: view
    // A message object as the conversation file holds it.
    required property var message
    property bool markdown
    readonly property var shape: MessageItems.describe(message)

    function load() {
        const s = view.shape
        switch (s.kind) {
        case "student":
        case "teacher":
            setSource("BubbleMessage.qml", {
                kind: s.kind, items: s.items, name: s.name, senderId: s.senderId,
                senderSkinIndex: s.senderSkinIndex, messageType: s.messageType, boxAlign: s.boxAlign,
                arrow: s.arrow, markdown: view.markdown, width: view.width })
            break
        case "centreBoxed":
        case "centrePlain":
            setSource("CentreLine.qml", { items: s.items, boxed: s.kind === "centreBoxed", width: view.width })
            break
        case "replyChoices":
            setSource("ReplyChoices.qml", { items: s.items, width: view.width })
            break
        case "picture":
            setSource("PictureMessage.qml", { items: s.items, width: view.width })
            break
        default:
            setSource("UnreadableMessage.qml", { width: view.width })
        }
    }

    onShapeChanged: load()
    onMarkdownChanged: load()
    Component.onCompleted: load()
    Binding {
        when: view.item !== null
        target: view.item
        property: "width"
        value: view.width
    }
}
