#!/usr/bin/env python3
"""Makes the hostile chapter archives the engine tests read (bad-*.cbz,
bad-*.cbt). Each holds small PPM pages; each is wrong in one way. Run from
this folder; needs only Python and, for the encrypted one, Info-ZIP's zip."""
import io, os, struct, subprocess, tarfile, tempfile, zipfile, zlib


def page(width=8, height=6, shade=0):
    pixels = bytes((y * 16 + shade) & 255 for y in range(height) for _ in range(width) for _ in range(3))
    return b"P6\n%d %d\n255\n" % (width, height) + pixels


def zip_bytes(entries, method=zipfile.ZIP_STORED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        for name, data in entries:
            z.writestr(name, data)
    return bytearray(out.getvalue())


def set_sizes(data, compressed=None, uncompressed=None):
    """Rewrites the first entry's sizes in its local header and in the central directory."""
    central = data.rfind(b"PK\x01\x02")
    for offset, field in ((18, compressed), (22, uncompressed)):
        if field is not None:
            struct.pack_into("<I", data, offset, field)
            struct.pack_into("<I", data, central + offset + 2, field)
    return data


def write(name, data):
    with open(name, "wb") as f:
        f.write(bytes(data))


pages = [("001.ppm", page(shade=0)), ("002.ppm", page(shade=40))]
# A deflated page whose compressed bytes are flipped midway.
damaged = zip_bytes(pages, zipfile.ZIP_DEFLATED)
start = 30 + len("001.ppm")
for i in range(start + 4, start + 12):
    damaged[i] ^= 0xA5
write("bad-damaged.cbz", damaged)
# A stored page that declares more bytes than it holds, and one that declares fewer.
write("bad-short.cbz", set_sizes(zip_bytes(pages[:1]), uncompressed=len(pages[0][1]) + 500))
write("bad-long.cbz", set_sizes(zip_bytes(pages[:1], zipfile.ZIP_DEFLATED), uncompressed=40))
# A bomb by its header: a page of 3 GiB in an archive of a few hundred bytes.
write("bad-bomb.cbz", set_sizes(zip_bytes(pages[:1], zipfile.ZIP_DEFLATED), uncompressed=3 << 30))
# A tar cut short in the middle of its second page.
tar = io.BytesIO()
with tarfile.open(fileobj=tar, mode="w", format=tarfile.USTAR_FORMAT) as t:
    for name, data in pages:
        info = tarfile.TarInfo(name)
        info.size = len(data)
        t.addfile(info, io.BytesIO(data))
write("bad-truncated.cbt", tar.getvalue()[: 512 + 512 + 512 + 40])
write("bad-notanarchive.cbz", b"these are not the pages you are looking for\n" * 20)
write("bad-nopictures.cbz", zip_bytes([("readme.txt", b"no pages here\n")]))
# Encrypted with the traditional zip cipher, the kind comic sites still hand out.
with tempfile.TemporaryDirectory() as folder:
    for name, data in pages:
        write(os.path.join(folder, name), data)
    if os.path.exists("bad-encrypted.cbz"):
        os.remove("bad-encrypted.cbz")
    subprocess.run(["zip", "-q", "-j", "-P", "secret", os.path.abspath("bad-encrypted.cbz")]
                   + [os.path.join(folder, n) for n, _ in pages], check=True)
# Not bad, only odd: a page, an archive inside and a hidden resource fork.
write("odd-nested.cbz", zip_bytes([("001.ppm", pages[0][1]), ("inner.cbz", bytes(zip_bytes(pages))),
                                   ("__MACOSX/._001.ppm", b"\0" * 32)]))
