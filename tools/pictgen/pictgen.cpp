// Draws the program's pictures: the six model pictures, the application icon
// in six sizes and as a scalable SVG, and the caption bar's button glyphs. The output is committed
// under resources/; run this again only to change a picture.
//
// Usage: pictgen OUTPUT_DIR

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

namespace {

// questionSign() and panelCloseUp() use fixed coordinates made for 200, such as the disc from 14
// to 186, so a new value here resizes their canvas but not what they draw.
const int Side = 200;

bool save(const QImage &image, const QString &path)
{
    if (image.save(path, "PNG"))
        return true;
    QTextStream(stderr) << "pictgen: cannot write " << path << Qt::endl;
    return false;
}

// The no-device sign: an orange disc with a white question mark, on a
// transparent ground.
QImage questionSign()
{
    QImage image(Side, Side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(14, 14, 172, 172);
    QRadialGradient fill(disc.center() - QPointF(28, 34), 140);
    fill.setColorAt(0, QColor(0xFF, 0xB7, 0x4D));
    fill.setColorAt(0.55, QColor(0xFB, 0x8C, 0x00));
    fill.setColorAt(1, QColor(0xE6, 0x5C, 0x00));
    p.setPen(QPen(QColor(0xBF, 0x4E, 0x00), 3));
    p.setBrush(fill);
    p.drawEllipse(disc);

    // The question mark: a hook stroked with round caps, and its dot.
    QPainterPath hook;
    hook.moveTo(72, 78);
    // Over the top to (128, 76), then back to the middle at (100, 124). The round cap adds half
    // the pen width and ends at 135, which leaves 3 pixels above the dot, whose top is at 151 - 13
    // = 138.
    hook.cubicTo(72, 46, 128, 42, 128, 76);
    hook.cubicTo(128, 98, 100, 100, 100, 124);
    p.setBrush(Qt::NoBrush);
    // The shadow goes down before the white stroke, shifted by (2, 3), so that a soft dark edge
    // shows at the lower right. The dot's shadow uses the same shift.
    p.setPen(QPen(QColor(0, 0, 0, 50), 24, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(hook.translated(2, 3));
    p.setPen(QPen(Qt::white, 22, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawEllipse(QPointF(102, 154), 13, 13);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(100, 151), 13, 13);
    return image;
}

// One key: a raised light key with its channel LED; on keys glow green.
void drawKey(QPainter &p, const QRectF &r, bool on, int number, bool large)
{
    QLinearGradient face(r.topLeft(), r.bottomLeft());
    face.setColorAt(0, QColor(0xF5, 0xF6, 0xF7));
    face.setColorAt(1, QColor(0xC8, 0xCC, 0xD1));
    p.setPen(QPen(QColor(0x1E, 0x27, 0x2C), large ? 1.5 : 1));
    p.setBrush(face);
    p.drawRoundedRect(r, r.width() * 0.18, r.width() * 0.18);

    const qreal ledR = large ? 5 : 2.2;
    const QPointF led(r.center().x(), r.top() + (large ? 9 : 4.5));
    if (on) {
        // The glow reaches 2.4 LED radii, 12 pixels on a large key, and fades to alpha 0 so that
        // it has no hard edge. It comes first so that the LED lies on top.
        QRadialGradient glow(led, ledR * 2.4);
        glow.setColorAt(0, QColor(0x76, 0xFF, 0x03, 200));
        glow.setColorAt(1, QColor(0x76, 0xFF, 0x03, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(led, ledR * 2.4, ledR * 2.4);
    }
    p.setPen(QPen(QColor(0x26, 0x32, 0x38), 0.8));
    p.setBrush(on ? QColor(0x64, 0xDD, 0x17) : QColor(0x55, 0x60, 0x55));
    p.drawEllipse(led, ledR, ledR);

    // A large LED spans 4 to 14 below the key's top, so the number is centred in the rest. A
    // close-up key is 31.5 high, which leaves 17.5 for 15-pixel digits.
    if (large) {
        QFont f = p.font();
        f.setPixelSize(15);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(0x37, 0x47, 0x4F));
        p.drawText(r.adjusted(0, 14, 0, 0), Qt::AlignCenter, QString::number(number));
    }
}

// A panel of eight keys in two columns of four.
void drawPanel(QPainter &p, const QRectF &r, int firstChannel, bool large)
{
    QLinearGradient plate(r.topLeft(), r.bottomRight());
    plate.setColorAt(0, QColor(0x45, 0x5A, 0x64));
    plate.setColorAt(1, QColor(0x26, 0x32, 0x38));
    p.setPen(QPen(QColor(0x1A, 0x22, 0x27), 1));
    p.setBrush(plate);
    p.drawRoundedRect(r, large ? 10 : 4, large ? 10 : 4);

    const qreal margin = large ? 12 : 4;
    const qreal gap = large ? 10 : 3;
    // The keys share what the margins and gaps leave: a plate 140 wide gives (140 - 24 - 10) / 2 =
    // 53, and 180 high gives (180 - 24 - 30) / 4 = 31.5.
    const qreal keyW = (r.width() - 2 * margin - gap) / 2;
    const qreal keyH = (r.height() - 2 * margin - 3 * gap) / 4;
    for (int k = 0; k < 8; ++k) {
        const int col = k % 2;
        const int row = k / 2;
        const QRectF key(r.left() + margin + col * (keyW + gap), r.top() + margin + row * (keyH + gap), keyW, keyH);
        const int channel = firstChannel + k;
        // A fixed rule picks the lit keys, so repeated runs draw the same picture. Of the first
        // eight channels, 1, 4 and 5 are lit, with remainders 1, 2 and 0. The pattern repeats
        // after 7 channels, not 8, so neighbouring panels differ.
        drawKey(p, key, (channel * 5 + 3) % 7 < 3, k + 1, large);
    }
}

// The device front with its key panels side by side.
QImage deviceFront(int panels)
{
    QImage image(Side, Side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const qreal panelW = 38, gap = 6, margin = 9;
    // One panel gives 38 + 18 = 56, four give 152 + 18 + 18 = 188, which still fits the 200-pixel
    // picture. A fifth would need 232.
    const qreal bodyW = panels * panelW + (panels - 1) * gap + 2 * margin;
    const qreal bodyH = 168;
    const QRectF body((Side - bodyW) / 2, (Side - bodyH) / 2 + 4, bodyW, bodyH);

    // Shadow, housing, and the rail clips at top and bottom.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 28));
    p.drawRoundedRect(body.translated(3, 4), 9, 9);
    QLinearGradient housing(body.topLeft(), body.topRight());
    housing.setColorAt(0, QColor(0xEC, 0xEF, 0xF1));
    housing.setColorAt(0.5, QColor(0xFA, 0xFA, 0xFA));
    housing.setColorAt(1, QColor(0xCF, 0xD8, 0xDC));
    p.setPen(QPen(QColor(0x78, 0x90, 0x9C), 1.2));
    p.setBrush(housing);
    p.drawRoundedRect(body, 9, 9);

    // Name plate with the power LED.
    const QRectF plate(body.left() + margin, body.top() + 8, bodyW - 2 * margin, 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1E, 0x88, 0xE5));
    p.drawRoundedRect(plate, 3, 3);
    p.setBrush(QColor(0xFF, 0xEB, 0x3B));
    p.drawEllipse(QPointF(plate.right() - 7, plate.center().y()), 2.6, 2.6);
    // A single panel's plate is 38 wide, and the insets of 6 and 14 would leave 18 for text, so it
    // stays blank. The right inset keeps the text clear of the LED, which begins 9.6 from the
    // edge.
    if (panels > 1) {
        QFont f = p.font();
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(plate.adjusted(6, 0, -14, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("TARNIX%1").arg(panels * 8));
    }

    for (int i = 0; i < panels; ++i) {
        // The name plate ends at 44, the panels run from 52 to 172 and the body ends at 188. The
        // 24 taken off is the gap of 8 above plus 16 below for the screws.
        const QRectF panel(body.left() + margin + i * (panelW + gap), plate.bottom() + 8, panelW,
                           body.bottom() - plate.bottom() - 24);
        drawPanel(p, panel, i * 8, false);
    }
    // Terminal screws along the bottom edge.
    p.setPen(QPen(QColor(0x60, 0x7D, 0x8B), 1));
    p.setBrush(QColor(0xB0, 0xBE, 0xC5));
    // Two screws per panel and one more, evenly spread: one panel gives 3 screws 17 apart. The
    // division is by the number of gaps, and qMax keeps that from being zero.
    const int screws = panels * 2 + 1;
    for (int s = 0; s < screws; ++s) {
        const qreal x = body.left() + margin + 2 + s * (bodyW - 2 * margin - 4) / qMax(1, screws - 1);
        p.drawEllipse(QPointF(x, body.bottom() - 8), 3, 3);
    }
    return image;
}

// A close-up of one key panel.
QImage panelCloseUp()
{
    QImage image(Side, Side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF panel(30, 10, 140, 180);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 30));
    p.drawRoundedRect(panel.translated(4, 4), 10, 10);
    drawPanel(p, panel, 0, true);
    return image;
}

// The application icon: a key panel on a blue tile.
QImage icon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Lengths below are in units of a 32 by 32 grid, so s is 4 for the 128-pixel icon and 0.5 for
    // 16.
    const qreal s = size / 32.0;
    const QRectF tile(0.5 * s, 0.5 * s, 31 * s, 31 * s);
    QLinearGradient blue(tile.topLeft(), tile.bottomLeft());
    blue.setColorAt(0, QColor(0x42, 0xA5, 0xF5));
    blue.setColorAt(1, QColor(0x15, 0x65, 0xC0));
    p.setPen(QPen(QColor(0x0D, 0x47, 0xA1), qMax<qreal>(1, s)));
    p.setBrush(blue);
    p.drawRoundedRect(tile, 6 * s, 6 * s);
    for (int k = 0; k < 8; ++k) {
        // k / 2 is whole-number division and picks the row: k = 5 starts at (17, 16.5). The right
        // column ends at 25, which leaves 7 units on both sides.
        const QRectF key((7 + (k % 2) * 10) * s, (4.5 + (k / 2) * 6) * s, 8 * s, 4.5 * s);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xEC, 0xEF, 0xF1));
        p.drawRoundedRect(key, 1.2 * s, 1.2 * s);
        // iconSvg() repeats this choice of lit keys, the grid and the colours. Change both
        // together, or the PNG and SVG icons drift apart.
        p.setBrush((k == 0 || k == 3 || k == 6) ? QColor(0x64, 0xDD, 0x17) : QColor(0x78, 0x90, 0x9C));
        p.drawEllipse(QPointF(key.left() + 2 * s, key.center().y()), 1.2 * s, 1.2 * s);
    }
    return image;
}

// The same icon as a scalable SVG for the desktop's menus: the shapes of
// icon() on its 32-unit grid, written out as text so that no SVG library is
// needed to draw it.
QString iconSvg()
{
    QString svg;
    QTextStream out(&svg);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" viewBox=\"0 0 32 32\">\n"
           "  <defs>\n"
           "    <linearGradient id=\"blue\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n"
           "      <stop offset=\"0\" stop-color=\"#42a5f5\"/>\n"
           "      <stop offset=\"1\" stop-color=\"#1565c0\"/>\n"
           "    </linearGradient>\n"
           "  </defs>\n"
           "  <rect x=\"0.5\" y=\"0.5\" width=\"31\" height=\"31\" rx=\"6\" ry=\"6\" "
           "fill=\"url(#blue)\" stroke=\"#0d47a1\" stroke-width=\"1\"/>\n";
    for (int k = 0; k < 8; ++k) {
        const QRectF key(7 + (k % 2) * 10, 4.5 + (k / 2) * 6, 8, 4.5);
        const bool on = k == 0 || k == 3 || k == 6;
        // QTextStream formats numbers in the C locale unless told otherwise, so 4.5 is written
        // with a point whatever the user's locale; a comma would break the SVG.
        out << "  <rect x=\"" << key.left() << "\" y=\"" << key.top() << "\" width=\"" << key.width()
            << "\" height=\"" << key.height() << "\" rx=\"1.2\" ry=\"1.2\" fill=\"#eceff1\"/>\n"
            << "  <circle cx=\"" << key.left() + 2 << "\" cy=\"" << key.center().y() << "\" r=\"1.2\" fill=\""
            << (on ? "#64dd17" : "#78909c") << "\"/>\n";
    }
    out << "</svg>\n";
    return svg;
}

bool saveText(const QString &text, const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0)
        return true;
    QTextStream(stderr) << "pictgen: cannot write " << path << Qt::endl;
    return false;
}

// The caption bar's 10 x 10 glyphs, black on transparent: column 9 and rows 0
// and 9 stay empty.
QImage glyph(const char *which)
{
    QImage image(10, 10, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and the cross below tests alpha to find the empty ones.
    image.fill(Qt::transparent);
    const QRgb black = qRgba(0, 0, 0, 255);
    const QString name = QLatin1String(which);
    if (name == QLatin1String("close")) {
        // Two diagonals, two pixels thick, with grey edge pixels to smooth them.
        for (int i = 0; i < 8; ++i) {
            // The falling stroke takes columns i and i + 1, the rising one 8 - i and 7 - i,
            // mirrored about column 4. At i = 3 they meet in columns 3 to 5.
            const int y = 1 + i;
            image.setPixel(i, y, black);
            image.setPixel(i + 1, y, black);
            image.setPixel(8 - i, y, black);
            image.setPixel(7 - i, y, black);
        }
        // Grey goes right of the falling stroke and left of the rising one. Near the crossing that
        // place can be black already, as column 5 is at i = 3, so only empty pixels are filled. At
        // i = 7 the columns would be 9 and -1, so the loop stops before it.
        for (int i = 0; i < 7; ++i) {
            const int y = 1 + i;
            if (qAlpha(image.pixel(i + 2, y)) == 0)
                image.setPixel(i + 2, y, qRgba(0, 0, 0, 96));
            if (qAlpha(image.pixel(6 - i, y)) == 0)
                image.setPixel(6 - i, y, qRgba(0, 0, 0, 96));
        }
    } else if (name == QLatin1String("maximize")) {
        for (int x = 0; x <= 8; ++x) {
            image.setPixel(x, 2, black);
            image.setPixel(x, 3, black);
            image.setPixel(x, 8, black);
        }
        for (int y = 2; y <= 8; ++y) {
            image.setPixel(0, y, black);
            image.setPixel(8, y, black);
        }
    } else {
        // Names other than the two above end here, so a misspelt one yields the minimize bar and
        // no error.
        for (int x = 0; x <= 8; ++x) {
            image.setPixel(x, 6, black);
            image.setPixel(x, 7, black);
        }
    }
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    // This must precede the QGuiApplication, which picks its platform plugin when it is built. The
    // offscreen one needs no display, and a value from the caller's environment is overridden.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application object exists, because Qt takes its own options out of argc
    // and argv. Exit code 2 means wrong usage, 1 a failed write.
    if (argc != 2) {
        QTextStream(stderr) << "usage: pictgen OUTPUT_DIR" << Qt::endl;
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.filePath(QStringLiteral("models")));
    QDir().mkpath(out.filePath(QStringLiteral("icon")));
    QDir().mkpath(out.filePath(QStringLiteral("glyphs")));

    // ok gathers the results with &=, which does not short-circuit: after a failure the remaining
    // pictures are still drawn, and each failing path is reported.
    bool ok = save(questionSign(), out.filePath(QStringLiteral("models/model0.png")));
    for (int panels = 1; panels <= 4; ++panels)
        ok &= save(deviceFront(panels), out.filePath(QStringLiteral("models/model%1.png").arg(panels)));
    ok &= save(panelCloseUp(), out.filePath(QStringLiteral("models/model5.png")));
    for (int size : {16, 24, 32, 48, 64, 128})
        ok &= save(icon(size), out.filePath(QStringLiteral("icon/tx8test-%1.png").arg(size)));
    ok &= saveText(iconSvg(), out.filePath(QStringLiteral("icon/tx8test.svg")));
    ok &= save(glyph("close"), out.filePath(QStringLiteral("glyphs/CTSB_CLOSE.png")));
    ok &= save(glyph("maximize"), out.filePath(QStringLiteral("glyphs/CTSB_MAXIMIZE.png")));
    ok &= save(glyph("minimize"), out.filePath(QStringLiteral("glyphs/CTSB_MINIMIZE.png")));
    return ok ? 0 : 1;
}
