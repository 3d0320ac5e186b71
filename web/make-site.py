#!/usr/bin/env python3
"""Writes the page around the built program: index.html (with the build's name and file sizes
in it), the service worker, the web app manifest and its icons, and beside every file that
compresses a Brotli (.br) and a gzip (.gz) twin for servers that send precompressed files.

    make-site.py WEB_SOURCE_DIR SITE_DIR VERSION

The build's name carries the version and a hash of every file, so a new build gets a cache of
its own in a visitor's browser and replaces the old one."""
import gzip, hashlib, json, os, shutil, subprocess, sys

src, site, version = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, src)
import make_icons  # noqa: E402

# What compresses: text and the program; PNGs are compressed already.
COMPRESSED = (".html", ".js", ".wasm", ".data", ".webmanifest", ".json")

os.makedirs(site, exist_ok=True)
icons = [("icon-192.png", 192, False), ("icon-512.png", 512, False), ("icon-maskable-512.png", 512, True)]
for name, size, maskable in icons:
    icon = os.path.join(site, name)
    # Drawing takes seconds in Python: only when the drawing changed.
    if not os.path.exists(icon) or os.path.getmtime(icon) < os.path.getmtime(make_icons.__file__):
        make_icons.write_png(icon, size, maskable=maskable)

manifest = {
    "name": "Hexodus",
    "short_name": "Hexodus",
    "description": "A hex tile puzzle: tap a tile and it hops off the board, if nothing stands in its way.",
    "start_url": "./",
    "scope": "./",
    "display": "standalone",
    "orientation": "portrait",
    "background_color": "#1d2433",
    "theme_color": "#1d2433",
    "icons": [
        {"src": "icon-192.png", "sizes": "192x192", "type": "image/png", "purpose": "any"},
        {"src": "icon-512.png", "sizes": "512x512", "type": "image/png", "purpose": "any"},
        {"src": "icon-maskable-512.png", "sizes": "512x512", "type": "image/png", "purpose": "maskable"},
    ],
}
with open(os.path.join(site, "manifest.webmanifest"), "w") as f:
    json.dump(manifest, f, indent=2)

# What the page loads with a progress bar, and what the offline copy holds: every file but the
# worker itself ("./" is the page).
program = ["hexodus.js", "hexodus.wasm", "hexodus.data"]
files = ["manifest.webmanifest"] + [name for name, _, _ in icons] + program
page_source = open(os.path.join(src, "index.html"), encoding="utf-8").read()
digest = hashlib.sha256(page_source.encode())
sizes = {}
for name in files:
    path = os.path.join(site, name)
    if not os.path.exists(path):
        sys.exit(f"make-site: {path} is missing")
    data = open(path, "rb").read()
    sizes[name] = len(data)
    digest.update(name.encode() + b"\0" + data)
build = f"{version}-{digest.hexdigest()[:12]}"
info = {"build": build, "sizes": sizes, "program": program, "files": ["./"] + files}
if "__BUILD_INFO__" not in page_source:
    sys.exit("make-site: index.html has no __BUILD_INFO__ to fill")
page = page_source.replace("__BUILD_INFO__", json.dumps(info))
with open(os.path.join(site, "index.html"), "w", encoding="utf-8") as f:
    f.write(page)
stale = os.path.join(site, "files.json")  # earlier builds listed their files here
if os.path.exists(stale):
    os.remove(stale)

worker = open(os.path.join(src, "sw.js"), encoding="utf-8").read()
worker = worker.replace("__BUILD__", build).replace("__FILES__", json.dumps(info["files"]))
with open(os.path.join(site, "sw.js"), "w", encoding="utf-8") as f:
    f.write(worker)

# The twins. Brotli through Debian's brotli command at its best level, gzip from Python's.
brotli = shutil.which("brotli")
if not brotli:
    sys.exit("make-site: no brotli command (scripts/install-web-deps installs Debian's brotli)")
for name in sorted(os.listdir(site)):
    path = os.path.join(site, name)
    if not os.path.isfile(path) or not name.endswith(COMPRESSED) and name != "sw.js":
        continue
    for suffix in (".br", ".gz"):
        twin = path + suffix
        if os.path.exists(twin) and os.path.getmtime(twin) >= os.path.getmtime(path):
            continue
        if suffix == ".br":
            subprocess.run([brotli, "--best", "--force", "--output=" + twin, path], check=True)
        else:
            with open(path, "rb") as f_in:
                packed = gzip.compress(f_in.read(), compresslevel=9, mtime=0)
            with open(twin, "wb") as f_out:
                f_out.write(packed)
    # A twin that saves nothing would only cost the server a choice.
    for suffix in (".br", ".gz"):
        twin = path + suffix
        if os.path.getsize(twin) >= os.path.getsize(path):
            os.remove(twin)
print(f"make-site: build {build} in {site}")
