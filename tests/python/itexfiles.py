"""Test files written as tests/itexwriter.h and tests/tiffwriter.h write them: ITEX files with any
fixed-header word, header text (with a text-length word that may lie), pixel words and truncation, and
little-endian uncompressed TIFF files of grey pages, one strip a page."""

import struct


def itex_bytes(text=b"", words=None, pixels=(), text_length=-1, truncate_at=-1):
    w = [0] * 32
    w[0] = ord("I") | (ord("M") << 8)
    for k, v in (words or {}).items():
        w[k] = v
    w[1] = len(text) if text_length < 0 else text_length
    out = struct.pack("<32H", *w) + bytes(text) + struct.pack("<%dH" % len(pixels), *pixels)
    return out if truncate_at < 0 else out[:truncate_at]


def itex_picture(width, height, values=None, more_text=b""):
    """A well-formed picture whose size stands in the header text and in words 2 and 3."""
    text = b"Prop_ImageWidth=%d,Prop_ImageHeight=%d," % (width, height) + more_text
    if values is None:
        values = [i & 0xFFFF for i in range(width * height)]
    return itex_bytes(text, {2: width, 3: height}, values)


def tiff_pages(pages):
    """pages: (width, height, bits, values) of grey pages, in order."""
    out = bytearray(b"II*\0\0\0\0\0")
    link = 4
    for width, height, bits, values in pages:
        strip_at = len(out)
        out += bytes(values) if bits == 8 else struct.pack("<%dH" % len(values), *values)
        strip_bytes = len(out) - strip_at
        if len(out) % 2:
            out += b"\0"
        entries = [(256, 4, width), (257, 4, height), (258, 3, bits), (259, 3, 1), (262, 3, 1),
                   (273, 4, strip_at), (277, 3, 1), (278, 4, height), (279, 4, strip_bytes), (284, 3, 1)]
        dir_at = len(out)
        struct.pack_into("<I", out, link, dir_at)
        out += struct.pack("<H", len(entries))
        for tag, kind, value in entries:
            out += struct.pack("<HHI", tag, kind, 1)
            out += struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
        link = len(out)
        out += b"\0\0\0\0"
    return bytes(out)
