#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the corpus of real files that the plausibility check is measured on.

Every file comes from what Debian packages install on this machine (see
scripts/setup), as it is or turned by a Debian tool into another common
format: man pages into PDF, PostScript, DVI and HTML, pictures into JPEG, GIF,
BMP and TIFF, texts into every usual compression and archive, translations
into texts of several encodings. Usage: make_corpus.py FOLDER.
"""
import glob
import gettext
import gzip
import os
import shutil
import subprocess
import sys
import zipfile

PER_KIND = 12
out = sys.argv[1]
work = os.path.join(out, ".work")
shutil.rmtree(out, ignore_errors=True)
os.makedirs(work)
made = {}


def spread(paths, count=PER_KIND):
    """count of paths, evenly over the sorted list, so the pick is stable."""
    paths = sorted(set(paths))
    if len(paths) <= count:
        return paths
    step = len(paths) / count
    return [paths[int(i * step)] for i in range(count)]


def put(kind, ext, data):
    made[kind] = made.get(kind, 0) + 1
    with open(os.path.join(out, f"{kind}-{made[kind]:02}.{ext}"), "wb") as f:
        f.write(data)


def run(argv, data=None):
    try:
        done = subprocess.run(argv, input=data, capture_output=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return done.stdout if done.returncode == 0 and done.stdout else None


def copy(kind, ext, paths):
    for path in spread(paths):
        with open(path, "rb") as f:
            put(kind, ext, f.read())


# ---- as installed
copy("text-utf8", "txt", [p for p in glob.glob("/usr/share/common-licenses/*") if os.path.isfile(p)])
copy("python", "py", glob.glob("/usr/lib/python3*/[a-z]*.py"))
copy("perl", "pm", glob.glob("/usr/share/perl/5*/*.pm"))
copy("header", "h", glob.glob("/usr/include/*.h"))
copy("json", "json", glob.glob("/usr/share/iso-codes/json/*.json"))
copy("catalog", "mo", glob.glob("/usr/share/locale/*/LC_MESSAGES/iso_3166-1.mo"))
copy("xml", "xml", glob.glob("/usr/share/mime/*/*.xml"))
copy("font", "ttf", glob.glob("/usr/share/fonts/truetype/dejavu/*.ttf"))
copy("svg", "svg", glob.glob("/usr/share/icons/**/*.svg", recursive=True))
man_gz = spread(glob.glob("/usr/share/man/man1/*.1.gz"))
copy("gzip", "gz", man_gz)

# ---- man pages, and what groff makes of them
man = []
for path in man_gz:
    with gzip.open(path) as f:
        man.append(f.read())
for page in man:
    put("troff", "1", page)
for device, kind, ext in (("pdf", "pdf", "pdf"), ("ps", "postscript", "ps"),
                          ("dvi", "dvi", "dvi"), ("html", "html", "html")):
    for page in man:
        rendered = run(["groff", "-T" + device, "-man", "-P-I" + os.path.join(work, "img")]
                       if device == "html"
                       else ["groff", "-T" + device, "-man"], page)
        if rendered:
            put(kind, ext, rendered)

# ---- compressed and archived
for tool, kind, ext in (("bzip2", "bzip2", "bz2"), ("xz", "xz", "xz"), ("zstd", "zstd", "zst"),
                        ("lz4", "lz4", "lz4")):
    for page in man:
        packed = run([tool, "-c"], page)
        if packed:
            put(kind, ext, packed)
for i in range(PER_KIND):
    members = [os.path.join(work, f"member{i}-{j}.1") for j in range(3)]
    for j, member in enumerate(members):
        with open(member, "wb") as f:
            f.write(man[(i + j) % len(man)])
    zipped = os.path.join(work, f"a{i}.zip")
    if subprocess.run(["zip", "-qj", zipped] + members).returncode == 0:
        with open(zipped, "rb") as f:
            put("zip", "zip", f.read())
    tarred = run(["tar", "-cf", "-", "-C", work] + [os.path.basename(m) for m in members])
    if tarred:
        put("tar", "tar", tarred)

# ---- office documents, laid out as their writers lay them out
def office(kind, ext, entries):
    path = os.path.join(work, "office." + ext)
    with zipfile.ZipFile(path, "w") as z:
        for name, data, method in entries:
            z.writestr(zipfile.ZipInfo(name), data, compress_type=method)
    with open(path, "rb") as f:
        put(kind, ext, f.read())


def paragraphs(page):
    text = page.decode("utf-8", "replace").replace("&", "&amp;").replace("<", "&lt;")
    return "".join(f"<p>{line}</p>" for line in text.splitlines()[:200])


for page in man:
    body = paragraphs(page)
    office("odt", "odt", [
        ("mimetype", "application/vnd.oasis.opendocument.text", zipfile.ZIP_STORED),
        ("META-INF/manifest.xml", '<?xml version="1.0" encoding="UTF-8"?><manifest:manifest '
         'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"/>',
         zipfile.ZIP_DEFLATED),
        ("content.xml", '<?xml version="1.0" encoding="UTF-8"?><office:document-content '
         'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"><office:body>'
         f"<office:text>{body}</office:text></office:body></office:document-content>",
         zipfile.ZIP_DEFLATED)])
    office("docx", "docx", [
        ("[Content_Types].xml", '<?xml version="1.0" encoding="UTF-8"?><Types xmlns='
         '"http://schemas.openxmlformats.org/package/2006/content-types"><Override '
         'PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-'
         'officedocument.wordprocessingml.document.main+xml"/></Types>', zipfile.ZIP_DEFLATED),
        ("_rels/.rels", '<?xml version="1.0" encoding="UTF-8"?><Relationships/>',
         zipfile.ZIP_DEFLATED),
        ("word/document.xml", '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w='
         '"http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>'
         f"{body}</w:body></w:document>", zipfile.ZIP_DEFLATED)])

# ---- pictures: the installed PNGs, and text set in type by netpbm
pictures = []
for path in spread(glob.glob("/usr/share/**/*.png", recursive=True), PER_KIND):
    pam = run(["pngtopam", path])
    if pam:
        pictures.append(pam)
for page in man[len(pictures):]:
    lines = b"\n".join(page.splitlines()[:12])
    pbm = run(["pbmtext"], lines)
    if pbm:
        pictures.append(run(["pgmtoppm", "rgb:20/40/a0-rgb:f0/f0/e0"], pbm) or pbm)
for picture in pictures[:PER_KIND]:
    for argv, kind, ext in ((["pnmtopng"], "png", "png"), (["pnmtojpeg"], "jpeg", "jpg"),
                            (["pnmtotiff"], "tiff", "tif"), (["ppmtobmp"], "bmp", "bmp")):
        converted = run(argv, picture)
        if converted:
            put(kind, ext, converted)
    flat = run(["pamditherbw"], run(["ppmtopgm"], picture) or picture) or picture
    gif = run(["pamtogif"], run(["pnmquant", "256"], picture) or flat)
    if gif:
        put("gif", "gif", gif)

# ---- texts in the encodings their languages used, from the translations
languages = (("fr", "latin-1", "text-latin1"), ("ru", "cp1251", "text-cp1251"),
             ("ja", "shift_jis", "text-sjis"), ("de", "utf-16", "text-utf16"))
for language, encoding, kind in languages:
    catalogs = spread(glob.glob(f"/usr/share/locale/{language}/LC_MESSAGES/*.mo"))
    for path in catalogs:
        try:
            with open(path, "rb") as f:
                catalog = gettext.GNUTranslations(f)
        except (OSError, UnicodeDecodeError):
            continue
        lines = sorted(f"{k} = {v}" for k, v in catalog._catalog.items()
                       if isinstance(k, str) and k and isinstance(v, str))
        text = "\n".join(lines[:300]) + "\n"
        put(kind, "txt", text.encode(encoding, "replace"))

shutil.rmtree(work)
print(f"{sum(made.values())} files of {len(made)} kinds in {out}:",
      ", ".join(f"{k} {n}" for k, n in sorted(made.items())))
