"""Packs a staged folder into a NuGet package (.nupkg), offline.

A .nupkg is a ZIP archive in the Open Packaging Conventions: besides the
package's own files (the .nuspec at the top, lib/, runtimes/, ...) it holds
[Content_Types].xml, which names a content type for every file extension,
_rels/.rels, which points at the manifest and the core properties, and
those core properties. Entries are written in name order with one fixed
time stamp (SOURCE_DATE_EPOCH), so the same folder gives the same bytes.

usage: nupkg.py FOLDER OUTPUT.nupkg
"""

import hashlib
import os
import sys
import time
import xml.etree.ElementTree as ElementTree
import zipfile

NUSPEC_NS = "{http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd}"
RELATIONSHIP = "http://schemas.microsoft.com/packaging/2010/07/"
CORE_PROPERTIES = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"


def staged_files(folder):
    files = []
    for root, dirs, names in os.walk(folder):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(root, name)
            files.append((os.path.relpath(path, folder).replace(os.sep, "/"), path))
    return sorted(files)


def manifest(files):
    nuspecs = [name for name, _ in files if "/" not in name and name.endswith(".nuspec")]
    if len(nuspecs) != 1:
        sys.exit("nupkg.py: the folder must hold exactly one .nuspec at its top, not %s" % nuspecs)
    metadata = ElementTree.parse(dict(files)[nuspecs[0]]).getroot().find(NUSPEC_NS + "metadata")
    if metadata is None:
        sys.exit("nupkg.py: %s has no <metadata> in the nuspec namespace" % nuspecs[0])
    fields = {field: metadata.findtext(NUSPEC_NS + field) for field in ("id", "version", "authors", "description")}
    missing = [field for field, value in fields.items() if not value]
    if missing:
        sys.exit("nupkg.py: %s lacks %s" % (nuspecs[0], ", ".join(missing)))
    return nuspecs[0], fields


def content_types(names):
    """Every part needs a content type, or NuGet leaves it out when it unpacks
    the package: a Default for each extension, an Override for each file
    without one (LICENSE)."""
    extensions = sorted({name.rsplit(".", 1)[1].lower() for name in names if "." in name.rsplit("/", 1)[-1]})
    bare = sorted(name for name in names if "." not in name.rsplit("/", 1)[-1])
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">',
             '  <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml" />',
             '  <Default Extension="psmdcp" ContentType="application/vnd.openxmlformats-package.core-properties+xml" />']
    for extension in extensions:
        if extension not in ("rels", "psmdcp"):
            lines.append('  <Default Extension="%s" ContentType="application/octet" />' % extension)
    for name in bare:
        lines.append('  <Override PartName="/%s" ContentType="application/octet" />' % escaped(name))
    lines.append("</Types>")
    return "\n".join(lines) + "\n"


def relationships(nuspec, properties, key):
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">\n'
            '  <Relationship Type="%smanifest" Target="/%s" Id="R%s" />\n'
            '  <Relationship Type="%s" Target="/%s" Id="R%s" />\n'
            '</Relationships>\n') % (RELATIONSHIP, nuspec, key[:16], CORE_PROPERTIES, properties, key[16:32])


def escaped(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def core_properties(fields):
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<coreProperties xmlns:dc="http://purl.org/dc/elements/1.1/" '
            'xmlns="http://schemas.openxmlformats.org/package/2006/metadata/core-properties">\n'
            '  <dc:creator>%s</dc:creator>\n  <dc:description>%s</dc:description>\n'
            '  <dc:identifier>%s</dc:identifier>\n  <version>%s</version>\n'
            '  <lastModifiedBy>ravczip scripts/lib/nupkg.py</lastModifiedBy>\n'
            '</coreProperties>\n') % tuple(escaped(fields[f]) for f in ("authors", "description", "id", "version"))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    folder, output = sys.argv[1:]
    files = staged_files(folder)
    nuspec, fields = manifest(files)
    key = hashlib.sha256(("%s %s" % (fields["id"], fields["version"])).encode()).hexdigest()
    properties = "package/services/metadata/core-properties/%s.psmdcp" % key[:32]
    stamp = time.gmtime(max(int(os.environ.get("SOURCE_DATE_EPOCH", time.time())), 315532800))[:6]
    partial = output + ".partial"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        def write(name, data):
            info = zipfile.ZipInfo(name, stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            archive.writestr(info, data)
        write("[Content_Types].xml", content_types([name for name, _ in files]).encode())
        write("_rels/.rels", relationships(nuspec, properties, key).encode())
        for name, path in files:
            with open(path, "rb") as source:
                write(name, source.read())
        write(properties, core_properties(fields).encode())
    os.replace(partial, output)


if __name__ == "__main__":
    main()
