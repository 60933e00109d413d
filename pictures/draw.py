#!/usr/bin/env python3
"""Draws the picture set and writes it as the .xpm sources beside this script.

The .xpm files are what the build reads; this script is only how they were made. Run it after
changing a drawing below, look at the contact sheet, and commit the .xpm files with it.

Rows are counted from the top (row 0), columns from the left (column 0).
"""

import os

SIZE = 32

# One character per palette colour; "." is transparent.
COLOURS = {
    ".": "None",
    "#": "#000000",  # outlines
    "o": "#C0C0C0",  # kettle body
    "+": "#808080",  # kettle shading
    "r": "#FF0000",  # key band, chopsticks, flames
    "y": "#FFFF00",  # noodles
    "w": "#FFFFFF",  # bowl, ground of the key band, steam
}


class Picture:
    def __init__(self, width=SIZE, height=SIZE):
        self.width = width
        self.height = height
        self.rows = [["."] * width for _ in range(height)]

    def set(self, x, y, c):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][x] = c

    def get(self, x, y):
        return self.rows[y][x]

    def span(self, y, x0, x1, c):
        for x in range(x0, x1 + 1):
            self.set(x, y, c)

    def art(self, x0, y0, lines):
        """Draws hand-made pixel art; spaces leave the picture as it is."""
        for dy, line in enumerate(lines):
            for dx, c in enumerate(line):
                if c != " ":
                    self.set(x0 + dx, y0 + dy, c)

    def copy(self):
        other = Picture(self.width, self.height)
        other.rows = [list(row) for row in self.rows]
        return other


def fill_outlined(p, extents, fill, shade=None):
    """Fills rows {y: (left, right)} with an outline wherever a pixel touches the outside."""
    inside = {(x, y) for y, (l, r) in extents.items() for x in range(l, r + 1)}
    for x, y in inside:
        edge = any((x + dx, y + dy) not in inside for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
        if edge:
            p.set(x, y, "#")
        else:
            p.set(x, y, shade(x, y) if shade else fill)


# The bowl --------------------------------------------------------------------------------------

# Left edge of the bowl's outline in the rows below the key band; the right edge mirrors it.
# The side curves in row by row to the foot, columns 7 to 24, whose base line is row 31.
BOWL_LEFT = {21: 1, 22: 1, 23: 2, 24: 2, 25: 3, 26: 4, 27: 5, 28: 7, 29: 7, 30: 7, 31: 7}

# One period of the key band at phase 0, top to bottom.
BAND_UNIT = ["wrrrwr", "wrwrwr", "wrwrrr"]


def bowl(p, phase):
    extents = {y: (0, SIZE - 1) for y in range(15, 21)}
    extents.update({y: (l, SIZE - 1 - l) for y, l in BOWL_LEFT.items()})
    fill_outlined(p, extents, "w")
    p.span(15, 0, SIZE - 1, "#")
    for k, unit in enumerate(BAND_UNIT):
        for i in range(1, 31):
            p.set(i, 17 + k, unit[(i - 1 + phase) % 6])


# Steam above the bowl ---------------------------------------------------------------------------

STEAM_BASES = [2, 7, 12, 17, 22, 27]


def steam_column(base, row):
    return base + {3: 0, 4: 0, 5: 0, 6: 1, 7: 2, 8: 2, 9: 2, 10: 1, 11: 0, 12: 0, 13: 0, 14: 1}[row]


def steam(p, first, last):
    for base in STEAM_BASES:
        for row in range(first, last + 1):
            p.set(steam_column(base, row), row, "w")


# Chopsticks and noodles -------------------------------------------------------------------------


def slope(tip_x, tip_y, across):
    """A straight stick rising to the right, `across` pixels per row, from its tip to the edge."""
    segments = []
    k = 0
    while tip_y - k >= 0 and tip_x + k * across < SIZE:
        segments.append((tip_y - k, tip_x + k * across, tip_x + (k + 1) * across - 1))
        k += 1
    return segments


def stepped(tip_x, rows, steps, end=SIZE - 1):
    """A nearly level stick: one segment per row in `rows`, starting at the columns in `steps`."""
    starts = [tip_x] + steps
    ends = [s - 1 for s in steps] + [end]
    return list(zip(rows, starts, ends))


def chopsticks(p, *sticks):
    for stick in sticks:
        for y, x0, x1 in stick:
            p.span(y, x0, x1, "r")


def noodles(p, left, first, last, behind=()):
    """Three strands two pixels apart, stepping one pixel sideways every three rows.

    The steps are counted from row 0, so a strand keeps its shape while it is lifted or shortened.
    Strands listed in `behind` (0 to 2) pass behind the chopsticks instead of in front of them.
    """
    for row in range(first, last + 1):
        shift = (row // 3) % 2
        for strand in range(3):
            x = left + 2 * strand + shift
            if strand in behind and p.get(x, row) == "r":
                continue
            p.set(x, row, "y")


# Kettle -----------------------------------------------------------------------------------------

KETTLE_BODY = {
    14: (12, 24),
    15: (10, 26),
    16: (9, 27),
    17: (8, 28),
    18: (8, 28),
    19: (8, 28),
    20: (7, 29),
    21: (7, 29),
    22: (7, 29),
    23: (7, 29),
    24: (7, 29),
    25: (7, 29),
    26: (8, 28),
    27: (9, 27),
}
KETTLE_BOTTOM = 27


def kettle_shade(x, y):
    # Dark grey gathers towards the lower right, dithered where it fades out.
    d = (x - 18) / 10 + (y - 20) / 6
    if d > 1.25:
        return "+"
    if d > 0.45 and (x + y) % 2 == 0:
        return "+"
    return "o"


HANDLE = [
    "     #########     ",
    "   ##ooooooooo##   ",
    "  #oo#########oo#  ",
    " #o##         ##o# ",
    " #o#           #o# ",
    "#o#             #o#",
    "#o#             #o#",
    "#o#             #o#",
    "#o#             #o#",
]

SPOUT = [
    "###",
    "#oo#",
    " #oo#",
    " #ooo#",
    "  #ooo#",
    "  #oooo#",
    "   #oooo#",
    "   #ooooo",
    "    #oooo",
    "     #ooo",
    "      #oo",
    "       ##",
]

LID = [
    "     ###     ",
    "     #o#     ",
    "  #########  ",
    " #ooooooooo# ",
    "#ooooooooooo#",
]
LID_X, LID_Y = 12, 9


def lid(p, lift):
    """The lid, closed (lift 0) or with its right (+1) or left (-1) side raised by one pixel."""
    for dy, line in enumerate(LID):
        for dx, c in enumerate(line):
            if c == " ":
                continue
            raised = (lift > 0 and dx >= 8) or (lift < 0 and dx <= 4)
            p.set(LID_X + dx, LID_Y + dy - (1 if raised else 0), c)
            if raised and dy == len(LID) - 1:
                p.set(LID_X + dx, LID_Y + dy, "w")  # steam escaping under the raised side


def kettle(lift):
    p = Picture()
    p.art(1, 11, SPOUT)  # behind the body, which draws its own outline over the joint
    fill_outlined(p, KETTLE_BODY, "o", kettle_shade)
    p.art(9, 5, HANDLE)
    lid(p, lift)
    return p


def flames(p, left, width):
    shape = {2: ["rr", "rr"], 3: [" r ", "rrr", "rrr"]}[width]
    top = KETTLE_BOTTOM + 1 if width == 2 else KETTLE_BOTTOM
    for k in range(3):
        p.art(left + 5 * k, top, shape)


# The pictures -----------------------------------------------------------------------------------


def window_icon():
    p = Picture()
    bowl(p, 0)
    chopsticks(p, stepped(8, [3, 2], [20], end=29), stepped(8, [5, 4], [20], end=29))
    noodles(p, 9, 3, 14, behind=(2,))
    return p


def steam_frame(k):
    p = Picture()
    bowl(p, k)
    rows = [None, (11, 14), (7, 14), (3, 14), (3, 10), (3, 6)][k]
    if rows:
        steam(p, *rows)
    return p


ALARM_PHASES = [0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 3, 4, 5]


def lifted(tip_x):
    # Held level along the top edge, the tips tilted up: two one-row steps per stick.
    return stepped(tip_x, [0, 1, 2], [17, 24]), stepped(tip_x, [2, 3, 4], [17, 24])


def alarm_frame(k):
    p = Picture()
    bowl(p, ALARM_PHASES[k])
    if k == 0:
        chopsticks(p, slope(17, 14, 1), slope(19, 14, 1))
    elif k == 1:
        chopsticks(p, slope(10, 11, 2), slope(10, 13, 2))
        noodles(p, 11, 12, 14)
    elif k == 2:
        chopsticks(p, slope(11, 9, 3), slope(11, 11, 3))
        noodles(p, 12, 9, 14)
    elif k == 3:
        chopsticks(p, slope(10, 6, 5), slope(10, 8, 5))
        noodles(p, 11, 6, 14)
    elif k == 4:
        chopsticks(p, stepped(8, [3, 2], [20]), stepped(8, [5, 4], [20]))
        noodles(p, 9, 3, 14)
    elif 5 <= k <= 9:
        chopsticks(p, *lifted(10))
        noodles(p, 11, 0, 14 - 3 * (k - 5))
    elif k == 10:
        chopsticks(p, *lifted(9))
    elif k == 11:
        chopsticks(p, slope(11, 5, 6), slope(11, 7, 6))
    elif k == 12:
        chopsticks(p, slope(12, 10, 2), slope(12, 12, 2))
    return p


SPOUT_PUFF = [" ww", "wwww", "wwww", " ww"]


def kettle_frame(k):
    if k == 0:
        p = kettle(0)
        p.art(0, 7, SPOUT_PUFF)
        flames(p, 11, 2)
    elif k == 1:
        p = kettle(+1)
        p.art(24, 9, ["    ww", "  wwwww", " wwwwww", "wwwww"])
        p.art(0, 7, SPOUT_PUFF)
        p.art(2, 3, [" ww", "wwww", " ww"])
        flames(p, 10, 3)
    else:
        p = kettle(-1)
        # The steam from under the lid drifts left and joins the spout's steam in one cloud.
        p.art(0, 2, [
            "   www",
            " wwwwwww",
            "wwwwwwwww ww",
            "wwwwwwwwwwwww",
            " wwwwwwwwwwww",
            "wwwwwww wwww",
            "wwwwww   ww",
            " www      ww",
            " ww        w",
            "           ww",
            "           w",
            "           w",
        ])
        flames(p, 11, 3)
    return p


def strip():
    p = Picture(25, 3)
    for k, unit in enumerate(BAND_UNIT):
        for j in range(25):
            p.set(j, k, unit[(j + 5) % 6])
    return p


# Writing ----------------------------------------------------------------------------------------


def write_xpm(folder, name, p, colours=COLOURS):
    used = [c for c in colours if any(c in row for row in p.rows)]
    lines = ["/* XPM */", "static char *%s[] = {" % name, "/* columns rows colours chars-per-pixel */"]
    lines.append('"%d %d %d 1",' % (p.width, p.height, len(used)))
    lines += ['"%s c %s",' % (c, colours[c]) for c in used]
    lines.append("/* pixels */")
    lines += ['"%s"%s' % ("".join(row), "," if y < p.height - 1 else "") for y, row in enumerate(p.rows)]
    lines.append("};")
    with open(os.path.join(folder, name + ".xpm"), "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    pictures = {"icon": window_icon()}
    pictures.update({"kettle%d" % k: kettle_frame(k) for k in range(3)})
    pictures.update({"steam%d" % k: steam_frame(k) for k in range(6)})
    pictures.update({"alarm%d" % k: alarm_frame(k) for k in range(13)})

    frames = [n for n in pictures if n != "icon"]
    for a in frames:
        assert pictures[a].rows != pictures["icon"].rows, a + " equals the window icon"
        for b in frames:
            assert a == b or pictures[a].rows != pictures[b].rows, a + " equals " + b

    for name, p in pictures.items():
        write_xpm(folder, name, p)

    # The strip's last column is (255, 0, 1), one step off pure red.
    s = strip()
    for y in range(3):
        s.set(24, y, "q")
    write_xpm(folder, "strip", s, {"r": "#FF0000", "w": "#FFFFFF", "q": "#FF0001"})


if __name__ == "__main__":
    main()
