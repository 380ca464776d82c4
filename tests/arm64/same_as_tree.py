"""Checks, with Python's zipfile, that an archive holds exactly the files of
a folder, under their paths in it (below PREFIX/ when given), with their
contents; folder entries, if any, must name folders of the tree. Names
without the UTF-8 flag are taken as UTF-8 too, as the packer stores what
the file system gives.

    same_as_tree.py ARCHIVE FOLDER [PREFIX]
"""
import os
import sys
import zipfile


def tree(folder):
    files, folders = {}, set()
    for top, dirs, names in os.walk(folder):
        for name in dirs:
            folders.add(os.path.relpath(os.path.join(top, name), folder).replace(os.sep, "/"))
        for name in names:
            with open(os.path.join(top, name), "rb") as f:
                files[os.path.relpath(os.path.join(top, name), folder).replace(os.sep, "/")] = f.read()
    return files, folders


def main():
    archive, folder = sys.argv[1], sys.argv[2]
    prefix = sys.argv[3] + "/" if len(sys.argv) > 3 else ""
    files, folders = tree(folder)
    found = {}
    with zipfile.ZipFile(archive) as z:
        if z.testzip() is not None:
            sys.exit("%s: entry %r is damaged" % (archive, z.testzip()))
        for info in z.infolist():
            name = info.filename if info.flag_bits & 0x800 else info.filename.encode("cp437").decode("utf-8")
            if not name.startswith(prefix):
                sys.exit("%s: %r is not below %r" % (archive, name, prefix))
            name = name[len(prefix):]
            if name.endswith("/") or name == "":
                if name and name.rstrip("/") not in folders:
                    sys.exit("%s: the folder entry %r is not a folder of %s" % (archive, name, folder))
                continue
            found[name] = z.read(info)
    if sorted(found) != sorted(files):
        sys.exit("%s holds %s, but %s holds %s" % (archive, sorted(found), folder, sorted(files)))
    for name, data in files.items():
        if found[name] != data:
            sys.exit("%s: %s does not hold what the file holds" % (archive, name))
    print("%s: the %d files of %s" % (os.path.basename(archive), len(files), folder))


if __name__ == "__main__":
    main()
