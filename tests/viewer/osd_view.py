#!/usr/bin/python3
"""Opens qelvar-cut's DeepZoom, IIIF and Zoomify pyramids in a real zoomable viewer: OpenSeadragon (its npm
package, at a pinned version) in headless Chromium. Each pyramid's screenshot, the whole picture
shown at half size, is compared with the picture halved by this script.

usage: osd_view.py QELVAR_CUT WORK_DIR
Exit status 0: every pyramid showed the picture; 1: one did not; 77: Chromium or npm (or the
package) is not to be had here, so nothing was checked."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

try:
    import numpy
    from PIL import Image, ImageDraw
except ImportError:
    print("osd_view: python3-numpy and python3-pil are needed; nothing checked")
    sys.exit(77)

OSD_VERSION = "6.1.1"
WIDTH, HEIGHT = 1200, 800  # shown in a 600 × 400 viewer: the level half its size
SKIP = 77


def browser():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        if shutil.which(name):
            return shutil.which(name)
    return None


def openseadragon(work):
    """The pinned package, installed once into WORK/npm; None when npm cannot get it."""
    script = os.path.join(work, "npm", "node_modules", "openseadragon", "build", "openseadragon",
                          "openseadragon.min.js")
    if not os.path.exists(script):
        if not shutil.which("npm"):
            return None
        os.makedirs(os.path.join(work, "npm"), exist_ok=True)
        done = subprocess.run(["npm", "install", "--prefix", os.path.join(work, "npm"), "--no-audit",
                               "--no-fund", f"openseadragon@{OSD_VERSION}"], capture_output=True, text=True)
        if done.returncode != 0 or not os.path.exists(script):
            sys.stderr.write(done.stderr)
            return None
    return script


def picture(path):
    """Smooth gradients and a few sharp shapes: a misplaced or missing tile shows, while
    scaling in the browser and in this script agree closely."""
    y, x = numpy.mgrid[0:HEIGHT, 0:WIDTH]
    rgb = numpy.stack([x * 255 // WIDTH, y * 255 // HEIGHT, (x + y) * 255 // (WIDTH + HEIGHT)], axis=2)
    image = Image.fromarray(rgb.astype(numpy.uint8), "RGB")
    draw = ImageDraw.Draw(image)
    draw.ellipse((100, 100, 500, 500), fill=(250, 240, 30))
    draw.rectangle((700, 300, 1100, 700), fill=(20, 30, 160))
    draw.rectangle((0, 740, 300, 800), fill=(200, 20, 20))
    image.save(path)
    return image


PAGE = """<!doctype html>
<html><head><style>html, body {{ margin: 0; background: #000; overflow: hidden; }}
#v {{ width: {w}px; height: {h}px; }}</style></head>
<body><div id="v"></div>
<script src="{script}"></script>
<script>
OpenSeadragon({{ id: "v", tileSources: {source}, showNavigationControl: false, animationTime: 0,
  blendTime: 0, immediateRender: true, drawer: "canvas", visibilityRatio: 1, maxTilesPerFrame: 1000 }});
</script></body></html>
"""


def shot(chromium, page, out, width, height, budget):
    """The page as Chromium shows it. Headless Chromium now and then hangs on its way out, after the
    shot or before it: a hung one is killed with its helpers and tried again, with a profile of its own."""
    for _ in range(3):
        if os.path.exists(out):
            os.remove(out)
        with tempfile.TemporaryDirectory() as profile:
            browser_run = subprocess.Popen(
                [chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                 "--allow-file-access-from-files", "--force-device-scale-factor=1", f"--user-data-dir={profile}",
                 f"--window-size={width},{height}", f"--virtual-time-budget={budget}",
                 f"--screenshot={out}", "file://" + page],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            try:
                browser_run.wait(timeout=90)
            except subprocess.TimeoutExpired:
                os.killpg(browser_run.pid, signal.SIGKILL)
                browser_run.wait()
        if os.path.exists(out) and os.path.getsize(out) > 0:
            return numpy.asarray(Image.open(out).convert("RGB"), dtype=numpy.int16)
    raise RuntimeError(f"Chromium gave no shot of {page} in three tries")


def compare(got, expected):
    """The mean difference and that of the worst 40-pixel block; None when the sizes differ."""
    if got.shape != expected.shape:
        return None
    diff = numpy.abs(got - expected)
    height, width = expected.shape[:2]
    blocks = diff.reshape(height // 40, 40, width // 40, 40, 3).mean(axis=(1, 3, 4))
    return diff.mean(), blocks.max()


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    cut, work = sys.argv[1], os.path.abspath(sys.argv[2])
    chromium = browser()
    script = openseadragon(work) if chromium else None
    if not chromium or not script:
        print("osd_view: no Chromium or no OpenSeadragon package here; nothing checked")
        return SKIP
    source = os.path.join(work, "picture.png")
    os.makedirs(work, exist_ok=True)
    expected = numpy.asarray(picture(source).resize((WIDTH // 2, HEIGHT // 2), Image.BOX), dtype=numpy.int16)
    failures = 0
    for kind, extra, tile_source in (
            ("dz", ["-f", "png"], json.dumps("00000.dzi")),
            ("iiif", ["-q", "95"], json.dumps("00000/info.json")),
            ("iiif3", ["-q", "95"], json.dumps("00000/info.json")),
            # Tiles of 32: the level shown (600 × 400) runs from TileGroup0 into TileGroup1.
            ("zoomify", ["-q", "100", "--tile-size", "32"],
             json.dumps({"type": "zoomifytileservice", "width": WIDTH, "height": HEIGHT, "tileSize": 32,
                         "tilesUrl": "00000/"}))):
        folder = os.path.join(work, kind)
        shutil.rmtree(folder, ignore_errors=True)
        subprocess.run([cut, "--pyramid", kind, *extra, "-o", folder, source], check=True, capture_output=True)
        page = os.path.join(folder, "view.html")
        with open(page, "w") as out:
            out.write(PAGE.format(w=WIDTH // 2, h=HEIGHT // 2, script=script, source=tile_source))
        # A browser on a busy machine may take its screenshot before the last tiles are drawn:
        # it is given longer before the pyramid is judged. Missing or misplaced tiles fail every time.
        for budget in (5000, 20000, 60000):
            result = compare(shot(chromium, page, os.path.join(folder, "shot.png"), WIDTH // 2, HEIGHT // 2, budget),
                             expected)
            # Resampling differs by a level or two, a little more along sharp edges; a missing,
            # blank or misplaced tile differs by far more over a whole 127-pixel square.
            ok = result is not None and result[0] < 4 and result[1] < 20
            if ok:
                break
        print(f"{kind}: " + ("screenshot of the wrong size" if result is None else
                             f"mean difference {result[0]:.2f}, worst 40-pixel block {result[1]:.2f}") +
              (": ok" if ok else ": DIFFERS"))
        failures += not ok
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
