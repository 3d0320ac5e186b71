#!/usr/bin/env python3
"""Prepares the content the browser package carries, smaller than the desktop's:

  - sounds as MP3 (every browser decodes it with decodeAudioData), WAVs left out;
  - the two fonts cut to the glyphs the game can draw: all printable ASCII (numbers, names,
    paths the editors show) and every other character found in a string literal of the game's
    code; the build fails when the cut font lacks one of them;
  - JSON files minified;
  - files the game never reads left out.

    make-content.py CONTENT_DIR FONT_DIR SOURCE_DIR OUT_DIR

OUT_DIR/content is what the page mounts at /content."""
import json, os, re, shutil, subprocess, sys

try:
    import fontTools  # noqa: F401
except ImportError:  # a Python of its own (pyenv, venv) beside Debian's python3-fonttools
    sys.path.append("/usr/lib/python3/dist-packages")
from fontTools import subset  # noqa: E402
from fontTools.ttLib import TTFont  # noqa: E402

# Never opened by the game: a plot the level generator draws for its designers.
NOT_READ = {os.path.join("Resources", "difficulty.png")}
FONTS = {"Bold.ttf": "DejaVuSans-Bold.ttf", "Regular.ttf": "DejaVuSans.ttf"}
# Effects keep their rate; the music loop was made at 11 kHz, and 22.05 kHz is the lowest
# rate of standard MPEG audio (MPEG-2), which every decoder takes.
MUSIC = {"calm"}
LAME_EFFECT = ["-m", "m", "-b", "64", "--cbr"]
# Variable rate for the music: at its low rate a constant-rate frame is too small for LAME's
# header, which tells decoders the exact length (a seamless loop) and the page its duration.
LAME_MUSIC = ["-m", "m", "--resample", "22.05", "-V", "7"]

LITERAL = re.compile(r'(?:u8|u|U|L)?"((?:\\.|[^"\\\n])*)"')
ESCAPE = re.compile(rb'\\(x[0-9a-fA-F]+|u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|[0-7]{1,3}|.)')


def literal_text(body):
    """The characters of a C++ string literal's body (escapes decoded, UTF-8 bytes joined)."""
    raw = body.encode("utf-8")
    out = bytearray()
    at = 0
    for m in ESCAPE.finditer(raw):
        out += raw[at:m.start()]
        e = m.group(1)
        if e[:1] == b"x":
            out.append(int(e[1:], 16) & 0xFF)
        elif e[:1] in (b"u", b"U"):
            out += chr(int(e[1:], 16)).encode("utf-8")
        elif e[:1].isdigit():
            out.append(int(e, 8) & 0xFF)
        else:
            out += {b"n": b"\n", b"t": b"\t", b"r": b"\r", b"0": b"\0"}.get(e, e)
        at = m.end()
    out += raw[at:]
    return out.decode("utf-8", errors="replace")


def drawn_characters(source_dir):
    """Every code point the game can draw: printable ASCII and the rest of its literals'."""
    chars = {chr(c) for c in range(0x20, 0x7F)}
    where = {}
    for root, _, files in os.walk(source_dir):
        for name in files:
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for line_no, line in enumerate(text.splitlines(), 1):
                # Comments are read too: a quoted example in one adds a glyph at worst.
                for m in LITERAL.finditer(line):
                    for ch in literal_text(m.group(1)):
                        if ord(ch) >= 0x80 and ch != "\ufffd":
                            chars.add(ch)
                            where.setdefault(ch, f"{os.path.relpath(path, source_dir)}:{line_no}")
    return chars, where


def cut_fonts(font_dir, out_dir, chars, where):
    os.makedirs(out_dir, exist_ok=True)
    unicodes = ",".join(f"U+{ord(c):04X}" for c in sorted(chars))
    for out_name, source_name in FONTS.items():
        source = os.path.join(font_dir, source_name)
        target = os.path.join(out_dir, out_name)
        # Hinting and the layout tables stay: the glyphs draw as the whole font draws them.
        subset.main([source, f"--unicodes={unicodes}", f"--output-file={target}",
                     "--layout-features=*", "--notdef-outline", "--name-IDs=*",
                     "--drop-tables+=FFTM"])  # FontForge's timestamps: nothing reads them
        cmap = TTFont(target)["cmap"].getBestCmap()
        missing = [c for c in sorted(chars) if ord(c) not in cmap]
        if missing:
            sys.exit("make-content: " + out_name + " has no glyph for " +
                     ", ".join(f"U+{ord(c):04X} ({where.get(c, 'ASCII')})" for c in missing))
    with open(os.path.join(out_dir, "glyphs.txt"), "w", encoding="utf-8") as f:
        f.write("".join(sorted(chars)))


def encode_sound(source, target, music):
    subprocess.run(["lame", "--quiet", "--noreplaygain"] + (LAME_MUSIC if music else LAME_EFFECT) + [source, target],
                   check=True)


def main():
    content, font_dir, source_dir, out = sys.argv[1:5]
    staged = os.path.join(out, "content")
    if os.path.isdir(staged):
        shutil.rmtree(staged)
    for root, _, files in os.walk(content):
        rel_root = os.path.relpath(root, content)
        os.makedirs(os.path.join(staged, rel_root), exist_ok=True)
        for name in files:
            rel = os.path.normpath(os.path.join(rel_root, name))
            source, target = os.path.join(root, name), os.path.join(staged, rel)
            if rel in NOT_READ:
                continue
            if name.endswith(".wav"):
                stem = name[:-4]
                encode_sound(source, target[:-4] + ".mp3", stem in MUSIC)
            elif name.endswith(".json"):
                with open(source, encoding="utf-8") as f:
                    text = f.read()
                try:
                    text = json.dumps(json.loads(text), separators=(",", ":"), ensure_ascii=False)
                except ValueError:
                    pass  # the game reports a broken file as the desktop would; ship it as it is
                with open(target, "w", encoding="utf-8") as f:
                    f.write(text)
            else:
                shutil.copyfile(source, target)
    chars, where = drawn_characters(source_dir)
    cut_fonts(font_dir, os.path.join(staged, "fonts"), chars, where)
    total = sum(os.path.getsize(os.path.join(r, n)) for r, _, fs in os.walk(staged) for n in fs)
    print(f"make-content: {total / 1024:.0f} kB of content for the browser, {len(chars)} glyphs per font")


if __name__ == "__main__":
    main()
