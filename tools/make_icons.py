#!/usr/bin/env python3
"""Draws the application icon and writes every file made from it.

The artwork is a rounded shield (slate rim, blue face) carrying a pale ear of grain. It is
described by inside-tests in a unit square and rendered with supersampling, so one drawing
serves every size. Outputs, relative to the repository root:

  icons/32x32.png, icons/128x128.png, icons/128x128@2x.png   bundle images
  icons/icon.ico                                              PNG-compressed entries
  icons/icon.icns                                             PNG-compressed entries
  src/context/default_icon.cpp                                the 32x32 window icon as RGBA

Only the standard library is used; the output is byte-for-byte reproducible.
"""

import argparse
import math
import os
import struct
import zlib

# Colours, straight RGB.
RIM_TOP = (0x47, 0x55, 0x69)  # slate
RIM_BOTTOM = (0x1E, 0x29, 0x3B)
FACE_TOP = (0x60, 0xA5, 0xFA)  # blue
FACE_BOTTOM = (0x1D, 0x4E, 0xD8)
GRAIN = (0xF1, 0xF5, 0xF9)


def lerp(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def inside_shield(x, y, inset):
    """The shield: straight sides with rounded top corners, narrowing to a point below."""
    half_width = 0.36 - inset
    top = 0.07 + inset
    waist = 0.50
    bottom = 0.95 - inset * 1.8
    radius = 0.10
    if y < top or y > bottom:
        return False
    dx = abs(x - 0.5)
    if y <= waist:
        if dx > half_width:
            return False
        corner_x = half_width - radius
        corner_y = top + radius
        if dx > corner_x and y < corner_y:
            return (dx - corner_x) ** 2 + (y - corner_y) ** 2 <= radius * radius
        return True
    t = (y - waist) / (bottom - waist)
    return dx <= half_width * (1.0 - t ** 2.2)


def inside_ellipse(x, y, cx, cy, a, b, angle):
    """An ellipse with semi-axes a (along angle) and b, angle in radians from vertical."""
    s, c = math.sin(angle), math.cos(angle)
    px, py = x - cx, y - cy
    along = px * s - py * c
    across = px * c + py * s
    return (along / a) ** 2 + (across / b) ** 2 <= 1.0


# Kernels of the ear: (centre x, centre y, angle); each side leans outwards and up.
KERNELS = [(0.5, 0.245, 0.0)]
for row_y in (0.35, 0.47, 0.59):
    KERNELS.append((0.5 - 0.072, row_y, -0.70))
    KERNELS.append((0.5 + 0.072, row_y, 0.70))


def inside_grain(x, y):
    if abs(x - 0.5) <= 0.022 and 0.27 <= y <= 0.80:
        return True
    return any(inside_ellipse(x, y, cx, cy, 0.075, 0.036, ang) for cx, cy, ang in KERNELS)


def colour_at(x, y):
    """Straight RGBA at a point of the unit square, or None for transparent."""
    if not inside_shield(x, y, 0.0):
        return None
    if not inside_shield(x, y, 0.045):
        return lerp(RIM_TOP, RIM_BOTTOM, y)
    if inside_grain(x, y):
        return GRAIN
    return lerp(FACE_TOP, FACE_BOTTOM, (y - 0.1) / 0.8)


def render(size):
    """RGBA bytes, row by row, straight alpha."""
    samples = 4 if size <= 128 else 3 if size <= 256 else 2
    n = samples * samples
    out = bytearray()
    for py in range(size):
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) / size,
                                  (py + (sy + 0.5) / samples) / size)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1.0
            if a == 0.0:
                out += b"\0\0\0\0"
            else:
                out += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
    return bytes(out)


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    stride = size * 4
    raw = b"".join(b"\0" + rgba[row * stride:(row + 1) * stride] for row in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def ico(images):
    """An ICO container whose entries are PNG streams (size -> png bytes)."""
    sizes = sorted(images)
    offset = 6 + 16 * len(sizes)
    head = struct.pack("<HHH", 0, 1, len(sizes))
    body = b""
    for size in sizes:
        data = images[size]
        dim = 0 if size >= 256 else size  # 0 stands for 256
        head += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return head + body


def icns(entries):
    """An ICNS container from (four-character type, png bytes) pairs."""
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def icon_source(rgba):
    lines = []
    for row in range(0, len(rgba), 16):
        lines.append("    " + ", ".join("0x%02x" % v for v in rgba[row:row + 16]) + ",")
    return ("// Generated by tools/make_icons.py from the drawing of icons/32x32.png; rerun the\n"
            "// script rather than editing the pixels by hand.\n"
            "#include <cstdint>\n\n"
            "#include \"context/context.hpp\"\n\n"
            "namespace hg::context {\n\n"
            "namespace {\n\n"
            "// 32 x 32 pixels, RGBA, row by row.\n"
            "constexpr std::uint8_t kDefaultWindowIcon[] = {\n" + "\n".join(lines) + "\n};\n"
            "static_assert(sizeof(kDefaultWindowIcon) == 32 * 32 * 4);\n\n"
            "}  // namespace\n\n"
            "Icon default_window_icon() { return Icon{kDefaultWindowIcon, 32, 32}; }\n\n"
            "}  // namespace hg::context\n")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--icons", default=os.path.join(root, "icons"))
    parser.add_argument("--icon-source",
                        default=os.path.join(root, "src", "context", "default_icon.cpp"))
    args = parser.parse_args()

    pixels = {size: render(size) for size in (16, 24, 32, 48, 64, 128, 256, 512)}
    pngs = {size: png(size, rgba) for size, rgba in pixels.items()}

    os.makedirs(args.icons, exist_ok=True)
    outputs = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.ico": ico({s: pngs[s] for s in (16, 24, 32, 48, 64, 256)}),
        "icon.icns": icns([(b"icp4", pngs[16]), (b"icp5", pngs[32]), (b"icp6", pngs[64]),
                           (b"ic07", pngs[128]), (b"ic08", pngs[256]), (b"ic09", pngs[512]),
                           (b"ic11", pngs[32]), (b"ic12", pngs[64]), (b"ic13", pngs[256]),
                           (b"ic14", pngs[512])]),
    }
    for name, data in outputs.items():
        with open(os.path.join(args.icons, name), "wb") as f:
            f.write(data)
    with open(args.icon_source, "w") as f:
        f.write(icon_source(pixels[32]))


if __name__ == "__main__":
    main()
