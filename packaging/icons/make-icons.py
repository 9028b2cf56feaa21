#!/usr/bin/python3
"""Writes the hicolor PNG icons of the package from Res/Veltro.ico.

    packaging/icons/make-icons.py            (re)writes packaging/icons/hicolor/
    packaging/icons/make-icons.py --check    exits 1 when a committed PNG differs

The window icon holds a 256 px PNG and hand-drawn 64, 48, 32 and 16 px
bitmaps (32-bit BGRA DIBs, bottom-up, with an AND mask that the alpha channel
makes redundant). Those sizes are taken as they are; 128 px is the 256 px
picture averaged over 2x2 blocks (weighted by alpha, so transparent pixels
lend no colour to the edge). Standard library only, so the output is the same
wherever it runs.
"""

import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ICO = os.path.join(HERE, "..", "..", "Res", "Veltro.ico")
SIZES = (16, 32, 48, 64, 128, 256)
PNG_MAGIC = b"\x89PNG\r\n\x1a\n"


def ico_entries(data):
    """{size: bytes} of the square pictures of an ICO file."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        sys.exit("make-icons: not an icon file")
    entries = {}
    for i in range(count):
        w, h, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        w, h = w or 256, h or 256
        if w == h:
            entries[w] = data[offset : offset + size]
    return entries


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def png_to_rgba(png):
    """Decodes a non-interlaced RGBA PNG (8 or 16 bits a sample) into rows of 8-bit RGBA bytes."""
    if not png.startswith(PNG_MAGIC):
        sys.exit("make-icons: not a PNG")
    at, idat, header = 8, b"", None
    while at < len(png):
        length, kind = struct.unpack_from(">I4s", png, at)
        body = png[at + 8 : at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth not in (8, 16) or colour != 6 or interlace != 0:
        sys.exit("make-icons: only non-interlaced RGBA PNGs are read")
    raw = zlib.decompress(idat)
    bpp = 4 * depth // 8
    stride = width * bpp
    rows, prior = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, row = raw[start], bytearray(raw[start + 1 : start + 1 + stride])
        for x in range(stride):
            a = row[x - bpp] if x >= bpp else 0
            b = prior[x]
            c = prior[x - bpp] if x >= bpp else 0
            if kind == 1:
                row[x] = (row[x] + a) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + b) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                row[x] = (row[x] + paeth(a, b, c)) & 0xFF
        # A 16-bit sample keeps its high byte.
        rows.append(bytes(row if depth == 8 else row[0::2]))
        prior = row
    return width, rows


def dib_to_rgba(dib, size):
    """A 32-bit BGRA DIB of an icon (bottom-up) into top-down RGBA rows."""
    header_size, width, height2, _, bits = struct.unpack_from("<IiiHH", dib, 0)
    if width != size or height2 != 2 * size or bits != 32:
        sys.exit("make-icons: the %d px bitmap is not a 32-bit icon DIB" % size)
    stride = size * 4
    rows = []
    for y in range(size - 1, -1, -1):
        row = bytearray(dib[header_size + y * stride : header_size + (y + 1) * stride])
        row[0::4], row[2::4] = row[2::4], row[0::4]
        rows.append(bytes(row))
    return rows


def halve(rows):
    """Averages 2x2 blocks, colour weighted by alpha."""
    out = []
    for y in range(0, len(rows), 2):
        top, bottom = rows[y], rows[y + 1]
        row = bytearray()
        for x in range(0, len(top), 8):
            px = [top[x : x + 4], top[x + 4 : x + 8], bottom[x : x + 4], bottom[x + 4 : x + 8]]
            alpha = sum(p[3] for p in px)
            if alpha == 0:
                row += b"\0\0\0\0"
                continue
            for ch in range(3):
                row.append((sum(p[ch] * p[3] for p in px) + alpha // 2) // alpha)
            row.append((alpha + 2) // 4)
        out.append(bytes(row))
    return out


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def rgba_to_png(rows):
    """RGBA rows into a PNG without ancillary chunks (no time stamp)."""
    size = len(rows)
    raw = b"".join(b"\0" + row for row in rows)
    return (
        PNG_MAGIC
        + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def pictures():
    entries = ico_entries(open(ICO, "rb").read())
    _, big = png_to_rgba(entries[256])
    result = {256: entries[256], 128: rgba_to_png(halve(big))}
    for size in (16, 32, 48, 64):
        result[size] = rgba_to_png(dib_to_rgba(entries[size], size))
    return result


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] and not check:
        sys.exit("usage: make-icons.py [--check]")
    differ = []
    for size, png in sorted(pictures().items()):
        path = os.path.join(HERE, "hicolor", "%dx%d" % (size, size), "apps", "linkwise-plus.png")
        if check:
            if not os.path.exists(path) or open(path, "rb").read() != png:
                differ.append(path)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png)
    for path in differ:
        print("differs from Res/Veltro.ico: " + os.path.relpath(path, os.path.join(HERE, "..", "..")))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
