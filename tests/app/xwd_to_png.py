# SPDX-License-Identifier: MIT
# Turns an xwd screen dump (24 or 32 bits per pixel, as Xvfb writes it) into a PNG: a look at the
# editor under a virtual X server without ImageMagick.
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
h = struct.unpack('>25I', data[:100])
hsize, ver, fmt, depth, w, hgt = h[0], h[1], h[2], h[3], h[4], h[5]
byte_order, bpp, bpl, ncolors = h[7], h[11], h[12], h[19]
off = hsize + ncolors * 12
rows = []
for y in range(hgt):
    step = bpp // 8
    row = data[off + y * bpl: off + y * bpl + w * step]
    out = bytearray()
    for x in range(w):
        px = row[step * x:step * x + step]
        if byte_order != 0:
            px = px[::-1]
        out += bytes((px[2], px[1], px[0]))
    rows.append(b'\x00' + bytes(out))
raw = zlib.compress(b''.join(rows))
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, hgt, 8, 2, 0, 0, 0)) + chunk(b'IDAT', raw) + chunk(b'IEND', b'')
open(sys.argv[2], 'wb').write(png)
