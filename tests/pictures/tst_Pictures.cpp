/*
 * Checks the stored picture files byte by byte against a fixed layout and fixed drawings, then
 * checks that the pixmaps and icons Pictures hands out agree with them. Raw bytes pass from
 * resource into Ico, whose rows turns a picture into text that the tests of bowl, steam,
 * chopsticks, noodles and flames compare. The toolkit's side is converted to ARGB32 and compared
 * with those bytes in iconReadsAsStored; the scaling tests then take Pictures::picture as their
 * source. The tests share only constants: the name lists, the palette and the unit of the key
 * band.
 */
#include "Pictures.h"

#include <QFile>
#include <QSet>
#include <QtTest>

#include <algorithm>

// The embedded pictures, read byte by byte: the stored formats, the bowl and its key band, the
// steam, chopsticks and noodles of every frame, the strip, and the sharp enlargements.

namespace {

// Built before main runs, so it holds only names: a pixmap could not be made before the
// application object exists. The result is 20 names, with icon first because framePictures drops
// the first entry.
const QStringList bowlPictures = [] {
    QStringList names {QStringLiteral("icon")};
    for (int k = 0; k < 6; ++k)
        names << QStringLiteral("steam%1").arg(k);
    for (int k = 0; k < 13; ++k)
        names << QStringLiteral("alarm%1").arg(k);
    return names;
}();

// Must stay below bowlPictures, since constants in one source file are initialised from top to
// bottom and this one copies from it. Three kettles, six steam and thirteen alarm frames make 22
// names.
const QStringList framePictures = [] {
    QStringList names;
    for (int k = 0; k < 3; ++k)
        names << QStringLiteral("kettle%1").arg(k);
    return names + bowlPictures.mid(1);
}();

// All 23 stored icons: the window icon, then the 22 frames. The tests of the file format run once
// for each.
const QStringList iconPictures = QStringList {QStringLiteral("icon")} + framePictures;

// Indexed by the 4-bit colour number in the bitmap, so the order matters: 7 is the light grey and
// 8 the dark one. qRgb sets alpha to 255, which lets an entry be compared directly with an opaque
// ARGB32 pixel.
const QRgb standardPalette[16] = {
    qRgb(0, 0, 0),
    qRgb(128, 0, 0),
    qRgb(0, 128, 0),
    qRgb(128, 128, 0),
    qRgb(0, 0, 128),
    qRgb(128, 0, 128),
    qRgb(0, 128, 128),
    qRgb(192, 192, 192),
    qRgb(128, 128, 128),
    qRgb(255, 0, 0),
    qRgb(0, 255, 0),
    qRgb(255, 255, 0),
    qRgb(0, 0, 255),
    qRgb(255, 0, 255),
    qRgb(0, 255, 255),
    qRgb(255, 255, 255),
};

// A file that is not there gives an empty array instead of an error; iconFormat and strip notice
// it by comparing the size before they read a byte.
QByteArray resource(const QString &file)
{
    QFile f(QStringLiteral(":/pictures/") + file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Low byte first. The casts to quint8 come before widening, because a plain char may be signed and
// a byte of 0x80 or more would then set all the higher bits. The bytes E8 02 give 0xE8 | 0x02 << 8
// = 744.
quint32 le16(const QByteArray &b, int at)
{
    return quint8(b[at]) | quint8(b[at + 1]) << 8;
}

// The upper half is shifted as quint32, so a top byte of 0x80 or more does not run into a sign
// bit.
quint32 le32(const QByteArray &b, int at)
{
    return le16(b, at) | le16(b, at + 2) << 16;
}

// One stored icon: directory, header, palette, colour bitmap and mask, bottom row first.
struct Ico
{
    // The parts follow each other without gaps: 22 bytes of directory, 40 of header and 16 palette
    // entries of 4 bytes, so the colours start at 126.
    static constexpr int colours = 22 + 40 + 64;
    // A row of 32 pixels at 4 bits takes 16 bytes, and 32 rows take 512, which puts the mask at
    // 638. Its 32 rows of 4 bytes end at 766, the file size iconFormat expects.
    static constexpr int mask = colours + 512;

    // The name is given without its suffix, as Pictures::picture takes it, so one test row can
    // feed both.
    explicit Ico(const QString &name)
        : bytes(resource(name + QStringLiteral(".ico")))
    { }

    // Palette index of a pixel, with x and y from 0 to 31 and y = 0 at the top. As the bottom row
    // is stored first, y is turned round: pixel (5, 30) lies in byte 126 + 1 * 16 + 2 = 144.
    int index(int x, int y) const
    {
        const quint8 byte = quint8(bytes[colours + (31 - y) * 16 + x / 2]);
        // Two pixels share a byte, the left one in the high half. Pixel 4 is the high half of its
        // row's byte 2, and pixel 5 the low half.
        return x % 2 == 0 ? byte >> 4 : byte & 15;
    }
    // Mask bit of a pixel, eight to a byte with the leftmost in the highest bit. Pixel (10, 31) is
    // in byte 638 + 0 + 1 = 639, at bit 7 - 2 = 5. The shift binds tighter than the &, so just
    // that one bit is left.
    bool transparent(int x, int y) const
    {
        return quint8(bytes[mask + (31 - y) * 4 + x / 8]) >> (7 - x % 8) & 1;
    }

    // The picture as text, one character per pixel: "." transparent, "#" black, "o" light grey,
    // "+" dark grey, "r" red, "y" yellow, "w" white; any other colour shows as its index.
    QStringList rows() const
    {
        QStringList result;
        for (int y = 0; y < 32; ++y) {
            QString row;
            for (int x = 0; x < 32; ++x) {
                // The mask is asked before the colour: transparent pixels have index 0 too and
                // would otherwise come out as black "#".
                if (transparent(x, y)) {
                    row += QLatin1Char('.');
                    continue;
                }
                switch (index(x, y)) {
                case 0:
                    row += QLatin1Char('#');
                    break;
                case 7:
                    row += QLatin1Char('o');
                    break;
                case 8:
                    row += QLatin1Char('+');
                    break;
                case 9:
                    row += QLatin1Char('r');
                    break;
                case 11:
                    row += QLatin1Char('y');
                    break;
                case 15:
                    row += QLatin1Char('w');
                    break;
                default:
                    // Hexadecimal keeps an unexpected index to one character, 12 becoming "c". Two
                    // digits would push the rest of the row to the right and make every later
                    // column wrong.
                    row += QString::number(index(x, y), 16);
                    break;
                }
            }
            result << row;
        }
        return result;
    }

    // The whole file, unchanged; iconFormat reads the directory, header and palette from it
    // directly.
    QByteArray bytes;
};

// One period of the key band at phase 0, top to bottom.
const char *const bandUnit[3] = {"wrrrwr", "wrwrwr", "wrwrrr"};

// Row k of the band (0 to 2) across the full width of the bowl: a black edge, five periods of six
// pixels, a black edge. Raising the phase by one moves the pattern one pixel to the left: row 0
// starts "wrrrwr" at phase 0 and "rrrwrw" at phase 1.
QString bandRow(int k, int phase)
{
    QString row = QStringLiteral("#");
    for (int i = 1; i <= 30; ++i)
        row += QLatin1Char(bandUnit[k][(i - 1 + phase) % 6]);
    return row + QLatin1Char('#');
}

// Phase of the key band in an alarm frame from 0 to 12. Thirteen frames do not divide into periods
// of six, so the band rests once: frames 9 and 10 both have phase 3. Frame 12 then ends on 5, and
// going back to frame 0 carries on with 0 without a jump.
int alarmPhase(int frame)
{
    static const int phases[13] = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 3, 4, 5};
    return phases[frame];
}

// Columns of one colour in one row.
QList<int> columnsOf(const QString &row, QChar c)
{
    // Filled from left to right; noodles relies on this when it takes the first entry for the
    // leftmost strand.
    QList<int> columns;
    for (int x = 0; x < row.size(); ++x)
        if (row[x] == c)
            columns << x;
    return columns;
}

// Bounding boxes of the 4-connected areas of one colour, top to bottom, left to right.
QList<QRect> areasOf(const QStringList &rows, QChar c)
{
    QList<QRect> areas;
    // Holds pixels as soon as they are queued, not when they are taken, so a pixel reached from
    // two neighbours is queued once and an area already boxed does not start again.
    QSet<QPair<int, int>> seen;
    for (int y = 0; y < rows.size(); ++y) {
        for (int x = 0; x < rows[y].size(); ++x) {
            if (rows[y][x] != c || seen.contains({x, y}))
                continue;
            // The box starts as the first pixel met and grows with each further one. Areas are
            // therefore listed by their topmost row, then by the leftmost pixel in that row, which
            // is the order flames compares.
            QRect box(x, y, 1, 1);
            QList<QPair<int, int>> todo {{x, y}};
            seen.insert({x, y});
            while (!todo.isEmpty()) {
                // Taking from the end makes the search go deep before wide. The order has no
                // effect on the box.
                const auto [px, py] = todo.takeLast();
                box |= QRect(px, py, 1, 1);
                for (const auto &[dx, dy] :
                    {std::pair(1, 0), std::pair(-1, 0), std::pair(0, 1), std::pair(0, -1)}) {
                    // The neighbour is held against the bounds before the row is indexed, because
                    // pixels at the border have neighbours outside. Only the four straight steps
                    // are tried, so areas that touch at a corner stay apart.
                    const int nx = px + dx, ny = py + dy;
                    if (ny >= 0 && ny < rows.size() && nx >= 0 && nx < rows[ny].size()
                        && rows[ny][nx] == c && !seen.contains({nx, ny})) {
                        seen.insert({nx, ny});
                        todo << qMakePair(nx, ny);
                    }
                }
            }
            areas << box;
        }
    }
    return areas;
}

} // namespace

// Qt Test runs the slots in the order listed here. A slot ending in _data fills the table for the
// test of the same name, which then runs once for each row, so the two names have to change
// together.
class tst_Pictures : public QObject
{
    Q_OBJECT

private slots:
    void iconFormat_data();
    void iconFormat();
    void iconReadsAsStored_data();
    void iconReadsAsStored();
    void strip();
    void bowl_data();
    void bowl();
    void steam_data();
    void steam();
    void chopsticks_data();
    void chopsticks();
    void noodles_data();
    void noodles();
    void windowIconNoodles();
    void flames_data();
    void flames();
    void kettleGround();
    void framesDiffer();
    void forScreen_data();
    void forScreen();
    void iconSizes();
    void smallIconSet();
    void desktopIcons_data();
    void desktopIcons();
    void frameStores_data();
    void frameStores();
    void unknownName();
};

void tst_Pictures::iconFormat_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : iconPictures)
        QTest::newRow(qPrintable(name)) << name;
}

void tst_Pictures::iconFormat()
{
    QFETCH(QString, name);
    const Ico ico(name);
    const QByteArray &b = ico.bytes;
    // A failed comparison leaves the function, so the fixed offsets below are read only when the
    // file has its full length.
    QCOMPARE(b.size(), 766);

    // Directory: an icon with one entry, 32x32, 16 colours, one plane, 4 bits, 744 bytes at 22.
    QCOMPARE(le16(b, 0), 0u);
    QCOMPARE(le16(b, 2), 1u);
    QCOMPARE(le16(b, 4), 1u);
    QCOMPARE(quint8(b[6]), quint8(32));
    QCOMPARE(quint8(b[7]), quint8(32));
    QCOMPARE(quint8(b[8]), quint8(16));
    QCOMPARE(quint8(b[9]), quint8(0));
    QCOMPARE(le16(b, 10), 1u);
    QCOMPARE(le16(b, 12), 4u);
    // 744 is the file less its directory: 40 of header, 64 of palette, 512 of colours and 128 of
    // mask.
    QCOMPARE(le32(b, 14), 744u);
    QCOMPARE(le32(b, 18), 22u);

    // The image: a 40-byte header whose height counts the colour bitmap and the mask.
    QCOMPARE(le32(b, 22), 40u);
    QCOMPARE(le32(b, 26), 32u);
    // Twice the picture's height: 32 rows of colour and 32 of mask.
    QCOMPARE(le32(b, 30), 64u);
    QCOMPARE(le16(b, 34), 1u);
    QCOMPARE(le16(b, 36), 4u);
    QCOMPARE(le32(b, 38), 0u); // uncompressed
    // The two bitmaps together, 512 + 128.
    QCOMPARE(le32(b, 42), 640u);
    QCOMPARE(le32(b, 54), 0u); // all 16 colours
    QCOMPARE(22 + 40 + 16 * 4 + 512 + 128, 766);

    for (int i = 0; i < 16; ++i) {
        // A palette entry is stored as blue, green, red and a zero byte, so red is read from at +
        // 2. Entry 9, red, starts at 62 + 36 = 98.
        const int at = 62 + 4 * i;
        QCOMPARE(qRgb(quint8(b[at + 2]), quint8(b[at + 1]), quint8(b[at])), standardPalette[i]);
        QCOMPARE(quint8(b[at + 3]), quint8(0));
    }

    // Every transparent pixel has colour 0, so nothing behind it is inverted; and the pictures
    // use only the colours given a purpose.
    const QSet<int> used {0, 7, 8, 9, 11, 15};
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            if (ico.transparent(x, y))
                QVERIFY2(ico.index(x, y) == 0, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            else
                QVERIFY2(used.contains(ico.index(x, y)),
                    qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
}

void tst_Pictures::iconReadsAsStored_data()
{
    // The same 23 names serve both tests, so a picture added to the list is checked in its bytes
    // and in what the toolkit makes of them.
    iconFormat_data();
}

// What the toolkit shows is what the bytes say: mask bits become transparent pixels.
void tst_Pictures::iconReadsAsStored()
{
    QFETCH(QString, name);
    const Ico ico(name);
    // Converting to ARGB32 makes pixel values comparable with the palette whatever format the
    // pixmap uses inside.
    const QImage image = Pictures::picture(name).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(32, 32));
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb expected = ico.transparent(x, y) ? 0u : standardPalette[ico.index(x, y)];
            // A fully transparent pixel may carry any colour underneath, so it counts as 0
            // whatever that colour is. Other pixels must match exactly, including full opacity.
            const QRgb actual = qAlpha(image.pixel(x, y)) == 0 ? 0u : image.pixel(x, y);
            QVERIFY2(actual == expected, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
}

void tst_Pictures::strip()
{
    const QByteArray b = resource(QStringLiteral("strip.bmp"));
    // 54 bytes of headers and three rows of 76: 25 pixels of 3 bytes make 75, and one byte pads
    // the row.
    QCOMPARE(b.size(), 282);
    QCOMPARE(b.left(2), QByteArray("BM"));
    QCOMPARE(le32(b, 2), 282u);
    QCOMPARE(le32(b, 6), 0u);
    QCOMPARE(le32(b, 10), 54u);
    QCOMPARE(le32(b, 14), 40u);
    QCOMPARE(le32(b, 18), 25u);
    QCOMPARE(le32(b, 22), 3u); // bottom row first
    QCOMPARE(le16(b, 26), 1u);
    QCOMPARE(le16(b, 28), 24u);
    QCOMPARE(le32(b, 30), 0u);

    // The key band alone; the last column is one step off pure red.
    const char *const expected[3] = {
        "RWRRRWRWRRRWRWRRRWRWRRRWr",
        "RWRWRWRWRWRWRWRWRWRWRWRWr",
        "RWRWRRRWRWRRRWRWRRRWRWRRr",
    };
    const QImage shown = Pictures::picture(QStringLiteral("strip")).toImage();
    QCOMPARE(shown.size(), QSize(25, 3));
    for (int y = 0; y < 3; ++y) {
        // The top row is the last one stored: y = 0 starts at 54 + 2 * 76 = 206, and y = 2 at 54.
        const int row = 54 + (2 - y) * 76;
        for (int x = 0; x < 25; ++x) {
            const char c = expected[y][x];
            // Capitals stand for the pure colours here. The small r is the near-red of the last
            // column, not the plain red that bandUnit writes with the same letter.
            const QRgb colour = c == 'R' ? qRgb(255, 0, 0)
                : c == 'W'               ? qRgb(255, 255, 255)
                                         : qRgb(255, 0, 1);
            const int at = row + 3 * x;
            QCOMPARE(qRgb(quint8(b[at + 2]), quint8(b[at + 1]), quint8(b[at])), colour);
            QCOMPARE(shown.pixel(x, y), colour);
            // Column j shows unit column (j + 5) mod 6 of the band.
            if (x < 24)
                QCOMPARE(c == 'R' ? 'r' : 'w', bandUnit[y][(x + 5) % 6]);
        }
        QCOMPARE(quint8(b[row + 75]), quint8(0)); // rows are padded to four bytes
    }
}

void tst_Pictures::bowl_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("phase");
    // The window icon stands at phase 0, and a steam frame at the phase of its own number. The
    // alarm frames go through alarmPhase because one phase occurs twice in a row.
    QTest::newRow("icon") << QStringLiteral("icon") << 0;
    for (int k = 0; k < 6; ++k)
        QTest::newRow(qPrintable(QStringLiteral("steam%1").arg(k)))
            << QStringLiteral("steam%1").arg(k) << k;
    for (int k = 0; k < 13; ++k)
        QTest::newRow(qPrintable(QStringLiteral("alarm%1").arg(k)))
            << QStringLiteral("alarm%1").arg(k) << alarmPhase(k);
}

// Every bowl picture has the same bowl in rows 15 to 31, its key band at the picture's phase.
void tst_Pictures::bowl()
{
    QFETCH(QString, name);
    QFETCH(int, phase);
    // Seventeen rows from the rim down to the foot, with the key band in picture rows 17 to 19.
    const QStringList expected = {
        QStringLiteral("################################"), // rim, full width
        QStringLiteral("#wwwwwwwwwwwwwwwwwwwwwwwwwwwwww#"), bandRow(0, phase), bandRow(1, phase),
        bandRow(2, phase), QStringLiteral("#wwwwwwwwwwwwwwwwwwwwwwwwwwwwww#"),
        QStringLiteral(".#wwwwwwwwwwwwwwwwwwwwwwwwwwww#."),
        QStringLiteral(".#wwwwwwwwwwwwwwwwwwwwwwwwwwww#."),
        QStringLiteral("..#wwwwwwwwwwwwwwwwwwwwwwwwww#.."),
        QStringLiteral("..#wwwwwwwwwwwwwwwwwwwwwwwwww#.."),
        QStringLiteral("...#wwwwwwwwwwwwwwwwwwwwwwww#..."),
        QStringLiteral("....#wwwwwwwwwwwwwwwwwwwwww#...."),
        QStringLiteral(".....##wwwwwwwwwwwwwwwwww##....."),
        QStringLiteral(".......#wwwwwwwwwwwwwwww#......."),
        QStringLiteral(".......#wwwwwwwwwwwwwwww#......."),
        QStringLiteral(".......#wwwwwwwwwwwwwwww#......."),
        QStringLiteral(".......##################......."), // foot, columns 7 to 24
    };
    // The list starts at picture row 15, so a difference reported at index 2 lies in row 17.
    QCOMPARE(Ico(name).rows().mid(15), expected);
}

void tst_Pictures::steam_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    // An empty range: no row is both at least -1 and at most -2, so all 15 rows have to be blank.
    QTest::newRow("0: none") << 0 << -1 << -2;
    QTest::newRow("1: lowest segment") << 1 << 11 << 14;
    QTest::newRow("2: two segments") << 2 << 7 << 14;
    QTest::newRow("3: whole trail") << 3 << 3 << 14;
    QTest::newRow("4: lowest segment gone") << 4 << 3 << 10;
    QTest::newRow("5: top segment only") << 5 << 3 << 6;
}

// Six one-pixel trails zigzag above the rim; nothing else is drawn there.
void tst_Pictures::steam()
{
    QFETCH(int, frame);
    QFETCH(int, first);
    QFETCH(int, last);
    const QStringList rows = Ico(QStringLiteral("steam%1").arg(frame)).rows();
    for (int y = 0; y < 15; ++y) {
        QString expected(32, QLatin1Char('.'));
        if (y >= first && y <= last) {
            // The sideways step of a trail: 0 in rows 3 to 5, 1 in row 6, 2 in rows 7 to 9, 1 in
            // row 10, 0 in rows 11 to 13 and 1 in row 14. In row 8 the trail based at column 2 is
            // therefore at column 4. Each segment of the table is four of these rows, so frames
            // differ only in which rows are drawn.
            const int offset = y <= 5 ? 0 : y == 6 ? 1 : y <= 9 ? 2 : y == 10 ? 1 : y <= 13 ? 0 : 1;
            for (int base : {2, 7, 12, 17, 22, 27})
                expected[base + offset] = QLatin1Char('w');
        }
        QVERIFY2(rows[y] == expected, qPrintable(QStringLiteral("row %1: %2").arg(y).arg(rows[y])));
    }
}

void tst_Pictures::chopsticks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<QPoint>>("tips");
    QTest::addColumn<QRect>("extent");
    using P = QPoint;
    const QString a = QStringLiteral("alarm%1");
    // The extent is given by its top left and bottom right pixels, both included. The icon's
    // sticks end at column 29, while those of the alarm frames run to the right edge at 31.
    QTest::newRow("icon: level, short") << QStringLiteral("icon") << QList<P> {{8, 3}, {8, 5}}
                                        << QRect(QPoint(8, 2), QPoint(29, 5));
    QTest::newRow("0: dipped to the rim")
        << a.arg(0) << QList<P> {{17, 14}, {19, 14}} << QRect(QPoint(17, 0), QPoint(31, 14));
    QTest::newRow("1: flatter") << a.arg(1) << QList<P> {{10, 11}, {10, 13}}
                                << QRect(QPoint(10, 1), QPoint(31, 13));
    QTest::newRow("2: rising") << a.arg(2) << QList<P> {{11, 9}, {11, 11}}
                               << QRect(QPoint(11, 3), QPoint(31, 11));
    QTest::newRow("3: almost level")
        << a.arg(3) << QList<P> {{10, 6}, {10, 8}} << QRect(QPoint(10, 2), QPoint(31, 8));
    QTest::newRow("4: level") << a.arg(4) << QList<P> {{8, 3}, {8, 5}}
                              << QRect(QPoint(8, 2), QPoint(31, 5));
    // The sticks stand still in frames 5 to 9 while the noodles get shorter, so these frames share
    // one position.
    for (int k = 5; k <= 9; ++k)
        QTest::newRow(qPrintable(QStringLiteral("%1: along the top").arg(k)))
            << a.arg(k) << QList<P> {{10, 0}, {10, 2}} << QRect(QPoint(10, 0), QPoint(31, 4));
    QTest::newRow("10: reaching column 9")
        << a.arg(10) << QList<P> {{9, 0}, {9, 2}} << QRect(QPoint(9, 0), QPoint(31, 4));
    QTest::newRow("11: going down")
        << a.arg(11) << QList<P> {{11, 5}, {11, 7}} << QRect(QPoint(11, 2), QPoint(31, 7));
    QTest::newRow("12: near the rim")
        << a.arg(12) << QList<P> {{12, 10}, {12, 12}} << QRect(QPoint(12, 1), QPoint(31, 12));
}

// The two sticks end in their tips on the left and stay in the rows the frame gives them.
void tst_Pictures::chopsticks()
{
    QFETCH(QString, name);
    QFETCH(QList<QPoint>, tips);
    QFETCH(QRect, extent);
    // Only the rows above the rim, because the key band further down is red as well and would
    // widen the box.
    const QStringList rows = Ico(name).rows().mid(0, 15);
    // Starts as a null rectangle, which adds nothing when united with the first pixel.
    QRect red;
    for (int y = 0; y < rows.size(); ++y)
        for (int x : columnsOf(rows[y], QLatin1Char('r')))
            red |= QRect(x, y, 1, 1);
    QCOMPARE(red, extent);
    for (const QPoint &tip : tips) {
        QCOMPARE(rows[tip.y()][tip.x()], QChar(u'r'));
        // With no red to the left of it, the tip really is the end of its stick. Tips lie at
        // column 8 or further right, so the column before them exists.
        QVERIFY(rows[tip.y()][tip.x() - 1] != QLatin1Char('r'));
    }
}

void tst_Pictures::noodles_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("length");
    // With a length of 0 every row of the picture must be free of yellow.
    QTest::newRow("0: none") << 0 << 0 << 0;
    QTest::newRow("1: a tuft") << 1 << 12 << 3;
    QTest::newRow("2") << 2 << 9 << 6;
    QTest::newRow("3") << 3 << 6 << 9;
    QTest::newRow("4") << 4 << 3 << 12;
    // Up to here first + length stays 15, so the noodles reach down to the rim while their upper
    // end rises three rows a frame. From frame 6 on the upper end stays at row 0 and the lower one
    // rises instead.
    QTest::newRow("5: full length") << 5 << 0 << 15;
    QTest::newRow("6") << 6 << 0 << 12;
    QTest::newRow("7") << 7 << 0 << 9;
    QTest::newRow("8") << 8 << 0 << 6;
    QTest::newRow("9: at the tips only") << 9 << 0 << 3;
    QTest::newRow("10: gone") << 10 << 0 << 0;
    QTest::newRow("11") << 11 << 0 << 0;
    QTest::newRow("12") << 12 << 0 << 0;
}

// Three strands two pixels apart, stepping one pixel sideways every three rows.
void tst_Pictures::noodles()
{
    QFETCH(int, frame);
    QFETCH(int, first);
    QFETCH(int, length);
    const QStringList rows = Ico(QStringLiteral("alarm%1").arg(frame)).rows();
    QList<int> lefts;
    // Goes through the bowl as well, so stray yellow below the rim also fails.
    for (int y = 0; y < 32; ++y) {
        const QList<int> yellow = columnsOf(rows[y], QLatin1Char('y'));
        if (y < first || y >= first + length) {
            QVERIFY2(yellow.isEmpty(), qPrintable(QStringLiteral("row %1").arg(y)));
            continue;
        }
        // The count is settled before the second and third strand are indexed.
        QCOMPARE(yellow.size(), 3);
        QCOMPARE(yellow[1], yellow[0] + 2);
        QCOMPARE(yellow[2], yellow[0] + 4);
        lefts << yellow[0];
    }
    // Entry i belongs to row first + i. Starting at 1 leaves out the topmost row, which has no
    // noodle row above it to compare with. In frame 3, which starts at row 6, rows 7 and 8 must
    // match the row above and row 9 must step aside by one.
    for (int i = 1; i < lefts.size(); ++i) {
        const int y = first + i;
        if (y % 3 == 0)
            QCOMPARE(qAbs(lefts[i] - lefts[i - 1]), 1);
        else
            QCOMPARE(lefts[i], lefts[i - 1]);
    }
}

// Like alarm frame 4, but only two of the three strands cross in front of the chopsticks.
void tst_Pictures::windowIconNoodles()
{
    const QStringList icon = Ico(QStringLiteral("icon")).rows();
    const QStringList frame4 = Ico(QStringLiteral("alarm4")).rows();
    QRect yellow;
    for (int y = 0; y < 32; ++y)
        for (int x : columnsOf(icon[y], QLatin1Char('y')))
            yellow |= QRect(x, y, 1, 1);
    // The outline is columns 9 to 14 and rows 3 to 14, the same rows as in alarm frame 4.
    QCOMPARE(yellow, QRect(QPoint(9, 3), QPoint(14, 14)));
    // The rows in which both sticks have their tips, in the icon and in frame 4 alike.
    for (int y : {3, 5}) {
        QCOMPARE(columnsOf(icon[y], QLatin1Char('y')).size(), 2);
        QCOMPARE(columnsOf(frame4[y], QLatin1Char('y')).size(), 3);
    }
    // Otherwise the noodles hang just as in frame 4.
    for (int y = 6; y < 15; ++y)
        QCOMPARE(columnsOf(icon[y], QLatin1Char('y')), columnsOf(frame4[y], QLatin1Char('y')));
}

void tst_Pictures::flames_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<QList<QRect>>("flames");
    // Each flame is given as left, top, width and height. This one starts at row 28 and so leaves
    // the whole of row 27 black.
    QTest::newRow("0: small, under the bottom line")
        << 0 << QList<QRect> {{11, 28, 2, 2}, {16, 28, 2, 2}, {21, 28, 2, 2}};
    QTest::newRow("1: grown over the bottom line")
        << 1 << QList<QRect> {{10, 27, 3, 3}, {15, 27, 3, 3}, {20, 27, 3, 3}};
    QTest::newRow("2: one pixel further right")
        << 2 << QList<QRect> {{11, 27, 3, 3}, {16, 27, 3, 3}, {21, 27, 3, 3}};
}

void tst_Pictures::flames()
{
    QFETCH(int, frame);
    QFETCH(QList<QRect>, flames);
    const QStringList rows = Ico(QStringLiteral("kettle%1").arg(frame)).rows();
    // Compares all the red areas, so a stray red pixel or two flames grown together fail just as a
    // misplaced flame does.
    QCOMPARE(areasOf(rows, QLatin1Char('r')), flames);
    // The kettle's black bottom line, row 27, where no flame covers it.
    for (int x = 9; x <= 27; ++x) {
        // In frame 1 this leaves out columns 10 to 12, 15 to 17 and 20 to 22; the rest of columns
        // 9 to 27 must be black.
        const bool covered = std::any_of(
            flames.begin(), flames.end(), [x](const QRect &f) { return f.contains(x, 27); });
        if (!covered)
            QCOMPARE(rows[27][x], QChar(u'#'));
    }
}

// The kettle stands on a transparent ground, with its shading and its steam.
void tst_Pictures::kettleGround()
{
    for (int k = 0; k < 3; ++k) {
        const QStringList rows = Ico(QStringLiteral("kettle%1").arg(k)).rows();
        QCOMPARE(rows[31], QString(32, QLatin1Char('.')));
        QCOMPARE(rows[0][31], QChar(u'.'));
        // Joined into one string because it only matters that both colours occur, not where.
        const QString all = rows.join(QString());
        QVERIFY(all.contains(QLatin1Char('+')));
        QVERIFY(all.contains(QLatin1Char('w')));
    }
}

// No two frames are alike, and none is the window icon.
void tst_Pictures::framesDiffer()
{
    // Starting with the window icon makes each frame differ from it as well as from the frames
    // before.
    QList<QStringList> seen {Ico(QStringLiteral("icon")).rows()};
    for (const QString &name : framePictures) {
        const QStringList rows = Ico(name).rows();
        QVERIFY2(!seen.contains(rows), qPrintable(name));
        seen << rows;
    }
    // The icon and 22 frames. A name dropped from the lists at the top shows here, where the loop
    // alone would just check less.
    QCOMPARE(seen.size(), 23);
}

void tst_Pictures::forScreen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("factor");
    QTest::newRow("1") << QStringLiteral("alarm5") << qreal(1) << 1;
    // The factor is the ratio rounded down, and never less than 1: 1.5 gives 1, 2.5 gives 2 and
    // 0.5 gives 1.
    QTest::newRow("1.5: stretched by the painter") << QStringLiteral("alarm5") << qreal(1.5) << 1;
    QTest::newRow("2") << QStringLiteral("alarm5") << qreal(2) << 2;
    QTest::newRow("2.5") << QStringLiteral("kettle1") << qreal(2.5) << 2;
    QTest::newRow("3") << QStringLiteral("steam3") << qreal(3) << 3;
    QTest::newRow("3, the strip") << QStringLiteral("strip") << qreal(3) << 3;
    QTest::newRow("below 1") << QStringLiteral("icon") << qreal(0.5) << 1;
}

// Whole pixels only: every source pixel becomes a square of factor x factor equal pixels.
void tst_Pictures::forScreen()
{
    QFETCH(QString, name);
    QFETCH(qreal, ratio);
    QFETCH(int, factor);
    const QPixmap picture = Pictures::picture(name);
    const QPixmap shown = Pictures::forScreen(picture, ratio);
    QCOMPARE(shown.size(), picture.size() * factor);
    // The pixmap carries the whole factor, not the ratio asked for. That keeps its size on screen
    // that of the source: at factor 2, 64 pixels count as 32.
    QCOMPARE(shown.devicePixelRatio(), qreal(factor));
    QCOMPARE(shown.deviceIndependentSize(), QSizeF(picture.size()));
    const QImage source = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage target = shown.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x)
            QVERIFY2(target.pixel(x, y) == source.pixel(x / factor, y / factor),
                qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
}

// The window icon set: every size a desktop asks for, none of them blurred.
void tst_Pictures::iconSizes()
{
    const QPixmap picture = Pictures::picture(QStringLiteral("steam3"));
    const QImage source = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    // Includes the value of the transparent pixels, so an edge blended into half-transparency is
    // caught like a mixed colour.
    QSet<QRgb> colours;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            colours << source.pixel(x, y);

    const QIcon icon = Pictures::icon(picture);
    const QList<QSize> sizes = icon.availableSizes();
    QCOMPARE(sizes.size(), 7);
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QVERIFY(sizes.contains(QSize(size, size)));
        const QImage image
            = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(size, size));
        // Sizes 16, 24 and 48 are no whole multiples of 32, so for them the test asks only that
        // each pixel has a colour of the source.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                QVERIFY2(colours.contains(image.pixel(x, y)),
                    qPrintable(QStringLiteral("%1 px at %2,%3").arg(size).arg(x).arg(y)));
        // Holds for 32, 64, 128 and 256, where each source pixel must become a square of f by f.
        if (size % 32 == 0) {
            const int f = size / 32;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    QCOMPARE(image.pixel(x, y), source.pixel(x / f, y / f));
        }
    }

    // Shrunk, the one-pixel lines survive: the rim and the base line of the foot stay full black
    // rows, even where the white of the bowl shares their pixels, and every trail of steam keeps
    // a white pixel in each row.
    const QImage small = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    // Row 7 at this size stands for source rows 14 and 15, and only 15 is the rim.
    for (int x = 0; x < 16; ++x)
        QCOMPARE(small.pixel(x, 7), qRgb(0, 0, 0));
    // Columns 4 to 11 cover source columns 8 to 23, which lie wholly within the foot (7 to 24).
    // Its outermost pixels fall into columns shared with the ground, which are left out.
    for (int x = 4; x < 12; ++x)
        QCOMPARE(small.pixel(x, 15), qRgb(0, 0, 0));
    // Rows 2 to 6 cover source rows 4 to 13, all inside the full trail of steam3, which runs from
    // 3 to 14. Six trails have to give at least six white pixels.
    for (int y = 2; y < 7; ++y) {
        int white = 0;
        for (int x = 0; x < 16; ++x)
            white += small.pixel(x, y) == qRgb(255, 255, 255);
        QVERIFY2(white >= 6, qPrintable(QStringLiteral("row %1: %2").arg(y).arg(white)));
    }
}

// The set for a picture that changes every tick stops at the size a taskbar can use.
void tst_Pictures::smallIconSet()
{
    // The second argument is the largest size wanted, and that size is still included.
    const QIcon icon = Pictures::icon(Pictures::picture(QStringLiteral("steam1")), 64);
    QCOMPARE(
        icon.availableSizes(), (QList<QSize> {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}));
}

void tst_Pictures::desktopIcons_data()
{
    QTest::addColumn<int>("size");
    for (int size : {32, 64, 128, 256})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

// The window icon as the icon theme gets it: whole pixels, transparent where the icon is.
void tst_Pictures::desktopIcons()
{
#ifdef YUGEPOT_ICON_THEME_DIR
    // The folder comes from the build, so this part is compiled only when the build names one.
    QFETCH(int, size);
    const QString path
        = QStringLiteral(YUGEPOT_ICON_THEME_DIR "/%1x%1/apps/" YUGEPOT_APP_ID ".png").arg(size);
    // A missing or unreadable file gives a null image, which stays null through the conversion and
    // is caught by the next check.
    const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), QSize(size, size));
    const QImage icon = Pictures::picture(QStringLiteral("icon"))
                            .toImage()
                            .convertToFormat(QImage::Format_ARGB32);
    // The sizes are multiples of 32, so the factors are whole: 1, 2, 4 and 8.
    const int f = size / 32;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const QRgb expected = icon.pixel(x / f, y / f);
            const QRgb actual = image.pixel(x, y);
            // Where the icon is transparent only the alpha is compared, because the colour stored
            // under it does not show.
            QVERIFY2(qAlpha(expected) == 0 ? qAlpha(actual) == 0 : actual == expected,
                qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
#else
    // Reported as skipped, so that a build without the icons does not look as if they had been
    // checked.
    QSKIP("built without the desktop icons");
#endif
}

void tst_Pictures::frameStores_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<int>("count");
    QTest::newRow("kettle") << "kettle" << 3;
    QTest::newRow("steam") << "steam" << 6;
    QTest::newRow("alarm") << "alarm" << 13;
    // An unknown store and the name of a single picture both have to give an empty list.
    QTest::newRow("no such store") << "teapot" << 0;
    QTest::newRow("a picture, not a store") << "strip" << 0;
}

// Every frame in its place, in order: a frame missing from the build would shorten the animation.
void tst_Pictures::frameStores()
{
    QFETCH(QString, store);
    QFETCH(int, count);
    const QVector<QPixmap> frames = Pictures::frames(store);
    // Checked before the loop, so that at(k) stays within the list.
    QCOMPARE(frames.size(), count);
    for (int k = 0; k < count; ++k) {
        const QPixmap stored = Pictures::picture(store + QString::number(k));
        // Compared as images, because QPixmap has no comparison by content.
        QCOMPARE(frames.at(k).toImage(), stored.toImage());
    }
}

void tst_Pictures::unknownName()
{
    // The kettle frames are numbered 0 to 2, so this is the first number past the end.
    QVERIFY(Pictures::picture(QStringLiteral("kettle3")).isNull());
    // A null pixmap, such as an unknown name gives, must pass through scaling and icon making as
    // null.
    QVERIFY(Pictures::forScreen(QPixmap(), 2).isNull());
    QVERIFY(Pictures::icon(QPixmap()).isNull());
}

// Pixmaps and icons need a GUI application object, which this main creates before the first test
// runs.
QTEST_MAIN(tst_Pictures)
#include "tst_Pictures.moc"
