import QtQuick
import Quillo.Ui

// How far a download got, as an arc drawn clockwise from the top.
Canvas {
    id: ring
    property real fraction: 0

    onFractionChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.lineWidth = Math.max(2, width / 16)
        ctx.strokeStyle = AppTheme.primary
        ctx.beginPath()
        ctx.arc(width / 2, height / 2, width / 2 - ctx.lineWidth, -Math.PI / 2,
                -Math.PI / 2 + 2 * Math.PI * ring.fraction)
        ctx.stroke()
    }
}
