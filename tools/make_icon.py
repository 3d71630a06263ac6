#!/usr/bin/env python3
"""Draws the application icon, a magnetic stripe card, as a 32 x 32 16-colour .ico.
With "check", the card carries a check mark: the icon of the writer tool, which checks cards."""
import struct
import sys

# The 16-colour Windows palette.
PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
           (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
           (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, GREEN, NAVY, GREY, BLUE, LIME, YELLOW, WHITE, SILVER = 0, 2, 4, 8, 12, 10, 11, 15, 7


def draw(check=False):
    size = 32
    pixels = [[None] * size for _ in range(size)]  # None: transparent
    # The card: a rounded blue rectangle with a dark outline.
    left, top, right, bottom = 1, 6, 30, 26
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            corner = (x in (left, right)) and (y in (top, bottom))
            if corner:
                continue
            edge = x in (left, right) or y in (top, bottom)
            pixels[y][x] = NAVY if edge else BLUE
    # The magnetic stripe.
    for y in range(top + 3, top + 7):
        for x in range(left + 1, right):
            pixels[y][x] = BLACK
    # A signature panel and the card number's dots.
    for y in range(top + 10, top + 13):
        for x in range(left + 3, left + 17):
            pixels[y][x] = WHITE
    for x in range(left + 3, right - 2, 3):
        pixels[top + 16][x] = YELLOW
        pixels[top + 16][x + 1] = YELLOW
    # A chip.
    for y in range(top + 10, top + 14):
        for x in range(right - 7, right - 2):
            pixels[y][x] = YELLOW if (x + y) % 2 else SILVER
    if check:
        # A check mark over the card's lower right corner: a bright stroke with a dark edge.
        stroke = [(x, 22 + (x - 16)) for x in range(16, 21)] + [(x, 26 - (x - 20)) for x in range(20, 31)]
        for x, y in stroke:
            for dx in (-1, 0, 1, 2):
                for dy in (-1, 0, 1, 2):
                    if 0 <= x + dx < 32 and 0 <= y + dy < 32:
                        pixels[y + dy][x + dx] = GREEN
        for x, y in stroke:
            for dx, dy in ((0, 0), (1, 0), (0, 1), (1, 1)):
                pixels[y + dy][x + dx] = LIME
    return pixels


def ico(pixels):
    size = len(pixels)
    xor = bytearray()
    mask = bytearray()
    for row in reversed(pixels):  # bottom-up rows
        for x in range(0, size, 2):
            hi = row[x] if row[x] is not None else 0
            lo = row[x + 1] if row[x + 1] is not None else 0
            xor.append((hi << 4) | lo)
        bits = 0
        for x, value in enumerate(row):
            if value is None:
                bits |= 1 << (31 - x)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), 22)
    return directory + image


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(ico(draw(check=sys.argv[2:] == ["check"])))
