#!/usr/bin/python3
# The photos of a saved project in the order its record keeps them: the
# titles of Info.plist's photo records, one a line.
#
#   tests/app/photo_order.py PROJECT.vimmerly
#
# Info.plist is a keyed archive (a binary property list of objects that
# refer to each other by number); its "photos" is a list of records, each a
# keyed archive of its own in a data field. Exit 1 when the record cannot
# be read.
import plistlib
import sys


def unarchive(data):
    archive = plistlib.loads(data)
    objects = archive["$objects"]

    def resolve(value):
        if isinstance(value, plistlib.UID):
            value = objects[value.data]
        if isinstance(value, dict):
            if "NS.keys" in value:
                return {resolve(k): resolve(v) for k, v in zip(value["NS.keys"], value["NS.objects"])}
            if "NS.objects" in value:
                return [resolve(v) for v in value["NS.objects"]]
            if "NS.string" in value:
                return value["NS.string"]
            if "NS.bytes" in value:
                return value["NS.bytes"]
            if "NS.data" in value:
                return value["NS.data"]
        return value

    top = archive["$top"]
    return resolve(top["root"] if "root" in top else next(iter(top.values())))


def main():
    with open(sys.argv[1] + "/Info.plist", "rb") as f:
        record = unarchive(f.read())
    for photo in record["photos"]:
        print(unarchive(photo)["title"] if isinstance(photo, bytes) else photo["title"])
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (OSError, KeyError, ValueError, TypeError, plistlib.InvalidFileException) as error:
        print(f"photo_order.py: {error}", file=sys.stderr)
        sys.exit(1)
