import QtQuick
import Quillo.Ui

// Line icons of the screens (first drawn for the account screens), drawn here so they follow the
// theme's colours and need no picture files. `kind`: account, devices, server, backup, upload, download, refresh,
// clock, archive, logout, edit, eye, eyeOff, arrow, computer, phone, other.
Canvas {
    id: icon
    property string kind
    property color colour: AppTheme.onSurfaceVariant
    property int size: 24

    implicitWidth: size
    implicitHeight: size
    onKindChanged: requestPaint()
    onColourChanged: requestPaint()
    onWidthChanged: requestPaint()

    function arrowHead(ctx, x, y, dx, dy, len) {
        // Two strokes from the tip, back along (dx, dy) turned by ±40°.
        const a = Math.atan2(dy, dx)
        for (const t of [a + Math.PI - 0.7, a + Math.PI + 0.7]) {
            ctx.moveTo(x, y)
            ctx.lineTo(x + Math.cos(t) * len, y + Math.sin(t) * len)
        }
    }

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const s = Math.min(width, height)
        ctx.scale(s / 24, s / 24)
        ctx.strokeStyle = icon.colour
        ctx.fillStyle = icon.colour
        ctx.lineWidth = 1.8
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        ctx.beginPath()
        switch (icon.kind) {
        case "account":
            ctx.arc(12, 8, 4, 0, 2 * Math.PI)
            ctx.moveTo(4, 21)
            ctx.bezierCurveTo(4, 15, 20, 15, 20, 21)
            break
        case "computer":
            ctx.rect(3, 4, 18, 12)
            ctx.moveTo(12, 16); ctx.lineTo(12, 20)
            ctx.moveTo(7, 20); ctx.lineTo(17, 20)
            break
        case "phone":
            ctx.roundedRect(7, 2.5, 10, 19, 2, 2)
            ctx.moveTo(11, 18.5); ctx.lineTo(13, 18.5)
            break
        case "devices":
            ctx.rect(2, 4, 14, 10)
            ctx.moveTo(5, 18); ctx.lineTo(13, 18)
            ctx.moveTo(9, 14); ctx.lineTo(9, 18)
            ctx.roundedRect(16, 8, 6, 12, 1.5, 1.5)
            break
        case "other":
            ctx.roundedRect(3, 3, 18, 18, 4, 4)
            ctx.moveTo(9.5, 9.5)
            ctx.bezierCurveTo(9.5, 6, 14.5, 6, 14.5, 9.5)
            ctx.bezierCurveTo(14.5, 12, 12, 12, 12, 14.5)
            ctx.moveTo(12, 17.5); ctx.lineTo(12, 17.6)
            break
        case "server":
            ctx.roundedRect(3, 3, 18, 7, 1.5, 1.5)
            ctx.roundedRect(3, 14, 18, 7, 1.5, 1.5)
            ctx.moveTo(7, 6.5); ctx.lineTo(7.1, 6.5)
            ctx.moveTo(7, 17.5); ctx.lineTo(7.1, 17.5)
            break
        case "backup":
            // A cloud with an arrow up.
            ctx.moveTo(7, 19)
            ctx.bezierCurveTo(2, 19, 2, 12, 7, 12)
            ctx.bezierCurveTo(7, 6, 16, 5, 17, 11)
            ctx.bezierCurveTo(22, 11, 22, 19, 17, 19)
            ctx.moveTo(12, 20); ctx.lineTo(12, 12)
            icon.arrowHead(ctx, 12, 12, 0, -1, 3.5)
            break
        case "upload":
        case "download": {
            const up = icon.kind === "upload"
            ctx.moveTo(4, 20); ctx.lineTo(20, 20)
            ctx.moveTo(12, 3); ctx.lineTo(12, 16)
            if (up) icon.arrowHead(ctx, 12, 3, 0, -1, 5)
            else icon.arrowHead(ctx, 12, 16, 0, 1, 5)
            break
        }
        case "refresh":
            ctx.arc(12, 12, 7.5, -Math.PI * 0.35, Math.PI * 1.45)
            icon.arrowHead(ctx, 12 + 7.5 * Math.cos(-Math.PI * 0.35), 12 + 7.5 * Math.sin(-Math.PI * 0.35), 1, 1.4, 4)
            break
        case "clock":
            ctx.arc(12, 12, 9, 0, 2 * Math.PI)
            ctx.moveTo(12, 7); ctx.lineTo(12, 12); ctx.lineTo(15.5, 14)
            break
        case "archive":
            ctx.rect(3, 4, 18, 5)
            ctx.moveTo(5, 9); ctx.lineTo(5, 20); ctx.lineTo(19, 20); ctx.lineTo(19, 9)
            ctx.moveTo(10, 13); ctx.lineTo(14, 13)
            break
        case "logout":
            ctx.moveTo(14, 4); ctx.lineTo(5, 4); ctx.lineTo(5, 20); ctx.lineTo(14, 20)
            ctx.moveTo(10, 12); ctx.lineTo(21, 12)
            icon.arrowHead(ctx, 21, 12, 1, 0, 4)
            break
        case "edit":
            ctx.moveTo(4, 20); ctx.lineTo(5, 15.5); ctx.lineTo(16, 4.5); ctx.lineTo(19.5, 8)
            ctx.lineTo(8.5, 19); ctx.closePath()
            ctx.moveTo(13.5, 7); ctx.lineTo(17, 10.5)
            break
        case "eye":
        case "eyeOff":
            ctx.moveTo(2, 12)
            ctx.bezierCurveTo(6, 5, 18, 5, 22, 12)
            ctx.bezierCurveTo(18, 19, 6, 19, 2, 12)
            ctx.moveTo(15, 12)
            ctx.arc(12, 12, 3, 0, 2 * Math.PI)
            if (icon.kind === "eyeOff") { ctx.moveTo(4, 3); ctx.lineTo(20, 21) }
            break
        case "arrow":
            ctx.moveTo(9, 5); ctx.lineTo(16, 12); ctx.lineTo(9, 19)
            break
        }
        ctx.stroke()
    }
}
