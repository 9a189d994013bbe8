import QtQuick 2.15
import Orvane 1.0

// A progress ring: track, arc from the top clockwise and a lead dot at its end.
Item {
    id: bar

    property real maximumValue: 100
    property real value: 70
    property color trackColour: "grey"
    property color progressColour: "red"
    property color leadColour: "black"
    property real indicatorWidth: 4
    property bool thickenIndicator: false

    onMaximumValueChanged: canvas.requestPaint()
    onValueChanged: canvas.requestPaint()
    onTrackColourChanged: canvas.requestPaint()
    onProgressColourChanged: canvas.requestPaint()
    onLeadColourChanged: canvas.requestPaint()
    onIndicatorWidthChanged: canvas.requestPaint()

    Canvas {
        id: canvas
        objectName: "progressCanvas"

        // Drawn at the screen's density and scaled back, so the ring stays sharp.
        readonly property real ratio: OrvExtensions.devicePixelRatio

        width: bar.width * ratio
        height: bar.height * ratio
        transform: Scale { xScale: 1 / canvas.ratio; yScale: 1 / canvas.ratio }

        onPaint: {
            var ctx = getContext("2d");
            var w = bar.indicatorWidth * ratio;
            var cx = width / 2;
            var cy = height / 2;
            var radius = height / 2 - w;
            var end = 2 * Math.PI * bar.value / bar.maximumValue - Math.PI / 2;

            ctx.reset();
            ctx.clearRect(0, 0, width, height);
            ctx.lineCap = "round";

            ctx.beginPath();
            ctx.strokeStyle = bar.trackColour;
            ctx.lineWidth = w;
            ctx.arc(cx, cy, radius, 0, 2 * Math.PI, false);
            ctx.stroke();

            ctx.beginPath();
            ctx.strokeStyle = bar.progressColour;
            // Thicker, it hides the light fringe that the track leaves on a dark background.
            ctx.lineWidth = bar.thickenIndicator ? 1.2 * w : w;
            ctx.arc(cx, cy, radius, -Math.PI / 2, end, false);
            ctx.stroke();

            ctx.beginPath();
            ctx.fillStyle = bar.leadColour;
            ctx.arc(cx + radius * Math.cos(end), cy + radius * Math.sin(end),
                    bar.thickenIndicator ? w / 1.7 : w / 2, 0, 2 * Math.PI, false);
            ctx.fill();
        }
    }
}
