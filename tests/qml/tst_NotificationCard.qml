import QtQuick
import QtTest
import Quillo.Platform

// The notification card stays centred at the top when the window changes size while it shows,
// also after a swipe moved it.
Item {
    id: root
    width: 800
    height: 400

    NotificationCard { id: card; duration: 60000 }

    TestCase {
        name: "NotificationCard"
        when: windowShown

        function test_card_stays_centred_across_a_resize() {
            const box = findChild(card, "notificationBox")
            verify(box)
            box.x = 500  // where a swipe may leave it
            card.show("From 学生", "欢迎回来，老师！", "")
            compare(box.x + box.width / 2, root.width / 2)
            root.width = 360
            compare(box.width, 360 - 32)
            compare(box.x + box.width / 2, root.width / 2)
            root.width = 800
        }
    }
}
