"""Prints, as one JSON list, the tags of each file named on the command line as mutagen reads them.

Each file gives {"format", "version", "items", "frames"}: items maps each tag key to its values as
text; frames maps each ID3v2 frame key to mutagen's full account of the frame (encoding included),
so that two files whose frame reads the same hold the same frame. Exits with 77 when mutagen is
missing, so that the caller can skip.
"""
import json
import sys

try:
    from mutagen.flac import FLAC
    from mutagen.id3 import ID3
    from mutagen.mp4 import MP4, MP4FreeForm
except ImportError:
    sys.exit(77)


def text(value):
    if isinstance(value, (bytes, MP4FreeForm)):
        return bytes(value).decode("utf-8", "surrogateescape")
    return str(value)


def id3_tags(path):
    tag = ID3(path)
    items, frames = {}, {}
    for key, frame in tag.items():
        frames[key] = repr(frame)
        if hasattr(frame, "text"):
            items[key] = [text(value) for value in frame.text]
    return {"format": "id3", "version": tag.version[1], "items": items, "frames": frames}


def mp4_tags(path):
    tags = MP4(path).tags or {}
    items = {key: [text(value) for value in values] for key, values in tags.items()}
    return {"format": "mp4", "version": 0, "items": items, "frames": {}}


def flac_tags(path):
    comments = FLAC(path).tags or []
    items = {}
    for key, value in comments:
        items.setdefault(key.upper(), []).append(value)
    return {"format": "flac", "version": 0, "items": items, "frames": {}}


def tags(path):
    lower = path.lower()
    if lower.endswith(".m4a"):
        return mp4_tags(path)
    if lower.endswith(".flac"):
        return flac_tags(path)
    return id3_tags(path)


json.dump([tags(path) for path in sys.argv[1:]], sys.stdout, ensure_ascii=True)
