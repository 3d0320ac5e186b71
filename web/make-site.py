#!/usr/bin/env python3
"""Writes the page around the built program: index.html, the service worker, the web app
manifest and its icons, and files.json (every file of the build with its size).

    make-site.py WEB_SOURCE_DIR SITE_DIR VERSION

The cache name carries the version and a hash of every file, so a new build replaces the old
files in a visitor's cache."""
import hashlib, json, os, shutil, sys

src, site, version = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, src)
import make_icons  # noqa: E402

os.makedirs(site, exist_ok=True)
for size in (192, 512):
    icon = os.path.join(site, f"icon-{size}.png")
    # Drawing takes seconds in Python: only when the drawing changed.
    if not os.path.exists(icon) or os.path.getmtime(icon) < os.path.getmtime(make_icons.__file__):
        make_icons.write_png(icon, size)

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
        {"src": "icon-512.png", "sizes": "512x512", "type": "image/png", "purpose": "any maskable"},
    ],
}
with open(os.path.join(site, "manifest.webmanifest"), "w") as f:
    json.dump(manifest, f, indent=2)
shutil.copyfile(os.path.join(src, "index.html"), os.path.join(site, "index.html"))

# What the page loads with a progress bar, and what the worker caches: every file but itself.
program = ["hexodus.js", "hexodus.wasm", "hexodus.data"]
files = ["index.html", "manifest.webmanifest", "icon-192.png", "icon-512.png"] + program
digest = hashlib.sha256()
sizes = {}
for name in files:
    path = os.path.join(site, name)
    if not os.path.exists(path):
        sys.exit(f"make-site: {path} is missing")
    data = open(path, "rb").read()
    sizes[name] = len(data)
    digest.update(name.encode() + b"\0" + data)
build = f"{version}-{digest.hexdigest()[:12]}"
with open(os.path.join(site, "files.json"), "w") as f:
    json.dump({"build": build, "sizes": sizes, "program": program}, f, indent=2)

worker = open(os.path.join(src, "sw.js")).read()
worker = worker.replace("__BUILD__", build).replace("__FILES__", json.dumps(["./"] + files + ["files.json"]))
with open(os.path.join(site, "sw.js"), "w") as f:
    f.write(worker)
print(f"make-site: build {build} in {site}")
