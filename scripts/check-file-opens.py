#!/usr/bin/env python3
"""Fails when product code opens a file by name anywhere but platform/files/.

A file opened by name may be a named pipe (the open, or the first read, waits
for a writer for ever), a device (/dev/zero never ends; opening a serial port
raises its lines), a socket, or a link to any of them. The application opens
every file through one opener in platform/files/ (OutsideFile: without
blocking, regular files only, within a bound; readOwnFile for its own files)
and hands libraries that insist on a name the /proc/self/fd name of what it
checked. This guard keeps it that way: it lists every open by name in the
product's folders, and fails on each one the allow-list does not name.

    scripts/check-file-opens.py [--root DIR] [--allow FILE] [--list]

The allow-list (scripts/file-opens-allowed.txt) has one entry a line:

    path[:token]  reason

path is a source file below the root; token, when given, must occur in the
flagged line (any of the file's flagged lines otherwise). Every entry gives
its reason; an entry that no longer matches anything fails too, so the list
stays short and true.

Exit status: 0 clean, 1 opens by name not allowed (or stale entries), 2 bad
use or a malformed allow-list.
"""

import argparse
import bisect
import os
import re
import sys

FOLDERS = ["app", "model", "service", "platform", "import", "flickr", "soundtrack",
           "quicklook", "share-extension", "tour", "tools"]
OPENER_FOLDER = "platform/files/"
SUFFIXES = (".cpp", ".h", ".hpp", ".cc", ".c", ".mm")

# A Qt resource (":/...") is part of the executable, no file.
RESOURCE = r'''(?:QStringLiteral\(\s*|QLatin1String\(\s*|u)?":/'''

RULES = [
    ("QFile given a name",
     re.compile(r'\bQFile\s+\w+\s*[({]\s*(?![)}]|' + RESOURCE + r')')),
    ("QFile given a name",
     re.compile(r'(?:\bnew\s+QFile|make_unique<\s*QFile\s*>|make_shared<\s*QFile\s*>|\bQFile)\s*\(\s*(?!\)|' + RESOURCE + r')')),
    ("QFile::copy reads its source by name", re.compile(r'\bQFile::copy\s*\(')),
    ("setFileName names a file to open", re.compile(r'\.setFileName\s*\(\s*(?!' + RESOURCE + r')')),
    ("a C++ stream opens by name", re.compile(r'\bstd::(?:i|o)?fstream\b')),
    ("fopen opens by name", re.compile(r'\b(?:fopen|fopen64|freopen)\s*\(')),
    # O_DIRECTORY refuses whatever is no folder before opening it; O_EXCL and
    # O_TMPFILE make a new file and never open one that is there.
    ("open(2) by name", re.compile(r'(?<![\w:])::(?:open|open64|openat|openat2|creat)\s*\((?![^;]*\bO_(?:DIRECTORY|EXCL|TMPFILE)\b)')),
    ("open(2) by name", re.compile(r'(?<![\w.>:])(?:open|open64|openat|openat2|creat)\s*\([^;]*\bO_(?:RDONLY|WRONLY|RDWR)\b')),
    # A reader or writer given a device (&buffer, file.get(), device) opens nothing.
    ("QImageReader given a name",
     re.compile(r'\bQImageReader\s*(?:\w+\s*)?[({]\s*(?!' + RESOURCE + r')(?:(?i:\w*(?:path|file|url|name)\w*)\s*[,)}]|QString|")(?![^;]*procPath)')),
    ("QImageReader::imageFormat reads a file by name",
     re.compile(r'\bQImageReader::imageFormat\s*\(\s*(?i:\w*(?:path|file|url|name)\w*)\s*\)')),
    ("QImageWriter given a name",
     re.compile(r'\bQImageWriter\s*(?:\w+\s*)?[({]\s*(?:(?i:\w*(?:path|file|url|name)\w*)\s*[,)}]|QString|")')),
    ("an image loaded by name",
     re.compile(r'\b(?:QImage|QPixmap|QIcon|QMovie)\s*(?:\w+\s*)?[({]\s*(?!' + RESOURCE + r')(?:\w*(?:[pP]ath|[fF]ile)\w*\s*[,)}]|QString)')),
    ("loaded by name", re.compile(r'(?:\.|->)load\s*\(\s*(?!std::memory_order)\w*(?:[pP]ath|[fF]ile)')),
    ("QSettings opens its file by name", re.compile(r'\bQSettings\s*(?:\w+\s*)?[({]\s*(?![)}])')),
    ("QLockFile opens its lock file by name", re.compile(r'\bQLockFile\b')),
    ("FFmpeg opens by name", re.compile(r'\bavformat_open_input\s*\((?![^;]*procPath)')),
    ("FFmpeg opens by name", re.compile(r'\bavio_open2?\s*\(')),
    ("the content of a file read by name", re.compile(r'\bmimeTypeForFile\s*\((?![^;]*MatchExtension)')),
    ("a process's stream opened by name", re.compile(r'\bsetStandard(?:Input|Output|Error)File\s*\((?!\s*QProcess::nullDevice)')),
    ("a library opens by name",
     re.compile(r'\b(?:heif_context_read_from_file|opj_stream_create_default_file_stream|TIFFOpen|TIFFOpenExt|'
                r'Exiv2::ImageFactory::open|open_file|cv::imread|gdk_pixbuf_new_from_file\w*|plist_read_from_file|'
                r'g_file_get_contents|g_key_file_load_from_file|sf_open|ov_fopen)\s*\((?![^;]*procPath)')),
    ("std::filesystem copies by name", re.compile(r'\bstd::filesystem::copy(?:_file)?\s*\(')),
]


def strip_comments_and_strings(text):
    """Blanks comments (keeping line breaks) and the contents of string
    literals other than Qt resource names, so that neither can match."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join("\n" if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append('""' + "\n" * text[i:j].count("\n"))
            i = j
        elif c == '"':
            j = i + 1
            while j < n and text[j] != '"':
                if text[j] == "\\":
                    j += 1
                elif text[j] == "\n":
                    break
                j += 1
            literal = text[i:j + 1]
            out.append(literal if literal.startswith('":/') else '""')
            i = j + 1
        elif c == "'":
            j = i + 1
            while j < n and text[j] != "'":
                if text[j] == "\\":
                    j += 1
                j += 1
            out.append("' '")
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def find_opens(root):
    found = []  # (path, line number, line, rule)
    for folder in FOLDERS:
        top = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SUFFIXES):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                if rel.startswith(OPENER_FOLDER):
                    continue
                with open(full, encoding="utf-8", errors="replace") as f:
                    original = f.read()
                code = strip_comments_and_strings(original)
                lines = original.split("\n")
                starts = [0] + [m.end() for m in re.finditer("\n", code)]
                seen = set()
                for rule, pattern in RULES:
                    for match in pattern.finditer(code):
                        number = bisect.bisect_right(starts, match.start())
                        if number in seen:
                            continue
                        seen.add(number)
                        found.append((rel, number, lines[number - 1].strip(), rule))
    found.sort(key=lambda f: (f[0], f[1]))
    return found


def read_allow_list(path):
    entries = []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 1)
            if len(parts) < 2 or len(parts[1].strip()) < 10:
                raise ValueError("%s:%d: an entry needs a reason: %s" % (path, number, line))
            where, reason = parts[0], parts[1].strip()
            file_path, _, token = where.partition(":")
            entries.append({"file": file_path, "token": token, "reason": reason, "line": number, "used": False})
    return entries


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--allow", default=os.path.join(here, "file-opens-allowed.txt"))
    parser.add_argument("--list", action="store_true", help="list every open found, allowed or not")
    args = parser.parse_args()
    try:
        entries = read_allow_list(args.allow)
    except (OSError, ValueError) as error:
        print(error, file=sys.stderr)
        return 2
    bad = []
    for rel, number, line, rule in find_opens(args.root):
        allowed = None
        for entry in entries:
            if entry["file"] == rel and (not entry["token"] or entry["token"] in line):
                allowed = entry
                entry["used"] = True
                break
        if args.list:
            print("%s:%d: %s%s: %s" % (rel, number, rule, "" if allowed is None else " (allowed)", line))
        if allowed is None:
            bad.append((rel, number, line, rule))
    stale = [e for e in entries if not e["used"]]
    for rel, number, line, rule in bad:
        print("%s:%d: %s: %s" % (rel, number, rule, line))
    for entry in stale:
        print("%s:%d: allows what is no longer there: %s%s" %
              (args.allow, entry["line"], entry["file"], ":" + entry["token"] if entry["token"] else ""))
    if bad:
        print("\n%d open(s) by name outside %s. Open through platform/files/outside_file.h "
              "(OutsideFile, readOutsideFile, openOutsideDevice; readOwnFile for the application's "
              "own files), or add an entry with its reason to %s." %
              (len(bad), OPENER_FOLDER, os.path.relpath(args.allow, args.root)))
    if bad or stale:
        return 1
    print("no file is opened by name outside %s but those allowed (%d entries)" % (OPENER_FOLDER, len(entries)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
