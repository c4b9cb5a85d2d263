#!/usr/bin/python3
"""Writes photo.jpg: a 40 x 24 picture stored on its side (EXIF orientation 6,
so it shows 24 x 40) whose EXIF block holds a maker, 300 dpi, a date, a GPS
position and a thumbnail in IFD1, and whose XMP packet repeats the
orientation and a GPS latitude. Big-endian EXIF, as many cameras write it.
Run from this folder; needs Pillow."""
import io
import struct
from PIL import Image


def ifd(entries, next_offset, data_at):
    """entries: (tag, type, count, value bytes); values over 4 bytes go after
    the directory, from data_at on. Returns (directory, data)."""
    directory = struct.pack(">H", len(entries))
    data = b""
    end = data_at + 2 + 12 * len(entries) + 4
    for tag, kind, count, value in entries:
        if len(value) <= 4:
            directory += struct.pack(">HHI", tag, kind, count) + value.ljust(4, b"\0")
        else:
            directory += struct.pack(">HHII", tag, kind, count, end + len(data))
            data += value + (b"\0" if len(value) % 2 else b"")
    return directory + struct.pack(">I", next_offset), data


def ascii(text):
    return text.encode() + b"\0"


def rational(*pairs):
    return b"".join(struct.pack(">II", n, d) for n, d in pairs)


thumb = io.BytesIO()
Image.new("RGB", (8, 5), (200, 30, 30)).save(thumb, "JPEG")
thumb = thumb.getvalue()

# Laid out one after another: header, IFD0, Exif IFD, GPS IFD, IFD1, thumbnail.
def build():
    offsets = {"ifd0": 8}
    for _ in range(2):  # the second pass knows every offset
        exif_entries = [(0x9003, 2, 20, ascii("2024:05:06 07:08:09"))]
        gps_entries = [(0x0001, 2, 2, ascii("N")), (0x0002, 5, 3, rational((48, 1), (51, 1), (30, 1)))]
        ifd0_entries = [
            (0x010F, 2, 10, ascii("QelvarCam")),
            (0x0112, 3, 1, struct.pack(">H", 6)),
            (0x011A, 5, 1, rational((300, 1))),
            (0x011B, 5, 1, rational((300, 1))),
            (0x0128, 3, 1, struct.pack(">H", 2)),
            (0x8769, 4, 1, struct.pack(">I", offsets.get("exif", 0))),
            (0x8825, 4, 1, struct.pack(">I", offsets.get("gps", 0))),
        ]
        ifd1_entries = [
            (0x0103, 3, 1, struct.pack(">H", 6)),
            (0x0201, 4, 1, struct.pack(">I", offsets.get("thumb", 0))),
            (0x0202, 4, 1, struct.pack(">I", len(thumb))),
        ]
        block = b"MM\0*" + struct.pack(">I", 8)
        for name, entries, nxt in (("ifd0", ifd0_entries, offsets.get("ifd1", 0)), ("exif", exif_entries, 0),
                                   ("gps", gps_entries, 0), ("ifd1", ifd1_entries, 0)):
            offsets[name] = len(block)
            directory, data = ifd(entries, nxt, len(block))
            block += directory + data
        offsets["thumb"] = len(block)
        block += thumb
    return block


exif = b"Exif\0\0" + build()
xmp = ('<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>'
       '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
       '<rdf:Description rdf:about="" xmlns:tiff="http://ns.adobe.com/tiff/1.0/" '
       'xmlns:exif="http://ns.adobe.com/exif/1.0/" xmlns:xmp="http://ns.adobe.com/xap/1.0/" '
       'tiff:Orientation="6" exif:GPSLatitude="48,51.5N" xmp:CreatorTool="QelvarTest">'
       '<exif:GPSLongitude>2,21.0E</exif:GPSLongitude></rdf:Description></rdf:RDF></x:xmpmeta>'
       '<?xpacket end="w"?>').encode()

im = Image.new("RGB", (40, 24))
im.putdata([(x * 6, y * 10, 100) for y in range(24) for x in range(40)])
out = io.BytesIO()
im.save(out, "JPEG", quality=95, exif=exif, dpi=(300, 300))
jpeg = out.getvalue()
app1 = b"http://ns.adobe.com/xap/1.0/\0" + xmp
segment = b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1
open("photo.jpg", "wb").write(jpeg[:2] + segment + jpeg[2:])
