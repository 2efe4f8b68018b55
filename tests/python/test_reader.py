"""itex.open and itex.read against the viewer's own reading of the same files."""

import os
import subprocess
import sys

import numpy
import pytest

import itex
from itexfiles import itex_bytes, itex_picture, tiff_pages


def write(tmp_path, name, data):
    path = tmp_path / name
    path.write_bytes(data)
    return str(path)


def ramp(count, start=0):
    return [(start + 37 * i) & 0xFFFF for i in range(count)]


# Header text, words 2 and 3, and the size the viewer reads from them.
SIZE_RULES = [
    ("both properties", b"Prop_ImageWidth=6,Prop_ImageHeight=4,", 2, 3, 6, 4),
    ("last item without comma", b"Prop_ImageWidth=6,Prop_ImageHeight=4", 2, 3, 6, 3),
    ("space before prefix", b" Prop_ImageWidth=6,", 2, 3, 2, 3),
    ("non-numeric width", b"Prop_ImageWidth=abc,", 2, 3, 2, 3),
    ("prefix alone", b"Prop_ImageWidth=,Prop_ImageHeight=,", 2, 3, 2, 3),
    ("negative width", b"Prop_ImageWidth=-5,", 2, 3, 2, 3),
    ("source area", b'areSource="10,20,15,23",', 2, 3, 5, 3),
    ("property beats area", b'areSource="10,20,15,23",Prop_ImageHeight=2,', 9, 9, 5, 2),
    ("later width wins", b"Prop_ImageWidth=6,Prop_ImageWidth=4,", 2, 3, 4, 3),
    ("later zero width falls back", b"Prop_ImageWidth=6,Prop_ImageWidth=0,", 2, 3, 2, 3),
    ("later area wins", b'areSource="0,0,5,5",areSource="10,20,13,22",', 2, 3, 3, 2),
    ("quoted comma", b'Note="a,b",Prop_ImageWidth=3,', 2, 2, 3, 2),
    ("CR LF line ends", b"Prop_ImageWidth=1\r\n,Prop_ImageHeight=1\r\n,\r\n", 5, 5, 1, 1),
    ("UTF-8 text", b"Note=Z\xc3\xbcrich \xe2\x82\xac,Prop_ImageWidth=2,Prop_ImageHeight=2,", 1, 1, 2, 2),
    ("exposure time 1", b"Prop_ExposureTime1=0.25,Prop_ImageWidth=3,", 3, 2, 3, 2),
    ("exposure time 2 after 1", b"Prop_ExposureTime1=0.25,Prop_ExposureTime2=1.5,", 3, 2, 3, 2),
    ("title line", b"[Camera],Prop_ImageWidth=4,", 2, 2, 4, 2),
]


@pytest.mark.parametrize("text,w2,w3,width,height", [r[1:] for r in SIZE_RULES], ids=[r[0] for r in SIZE_RULES])
def test_size_rules_as_the_viewer_reads_them(tmp_path, viewer, text, w2, w3, width, height):
    pixels = ramp(width * height + 5, 1000)  # a few words more than the picture: they are not read
    path = write(tmp_path, "rule.img", itex_bytes(text, {2: w2, 3: w3, 7: 1}, pixels))
    f = itex.open(path)
    described = viewer.json(path)
    assert f.shape == (height, width) == (described["height"], described["width"])
    assert f.exposure_time == described["exposureTime"]
    assert len(f) == 1
    assert f.path == path
    # The properties as the main window lists them: the fixed-header listing (a tab before key and value,
    # a title alone), then the header text's items, whose text the info writer's JSON keeps unescaped.
    listing = 1 + len(described["words"])
    listed = ["\t%s\t%s" % (k, v) if v is not None else k for k, v in f.properties[:listing]]
    assert listed == viewer.lines(path)[2:2 + listing]
    assert f.properties[listing:] == [(p["key"], p["value"]) for p in described["properties"]]
    assert f.header == {w["label"]: w["value"] for w in described["words"] if w["label"]}
    words = f[0]
    assert words.dtype == numpy.uint16 and words.shape == (height, width) and words.flags.c_contiguous
    assert numpy.array_equal(words, viewer.pixels(path, tmp_path / "csv"))
    assert numpy.array_equal(words.ravel(), numpy.array(pixels[:width * height], dtype=numpy.uint16))
    assert numpy.array_equal(itex.read(path), words)


def test_exposure_time_of_the_later_item(tmp_path):
    path = write(tmp_path, "e.img", itex_picture(2, 2, more_text=b"Prop_ExposureTime2=1.5,Prop_ExposureTime1=0.25,"))
    assert itex.open(path).exposure_time == 0.25


def test_big_picture_words_and_offset(tmp_path, viewer):
    # An odd text length puts the pixels at an odd offset; every word value appears.
    values = [(i * 7919) & 0xFFFF for i in range(512 * 300)]
    path = write(tmp_path, "big.img", itex_picture(512, 300, values, b"Note=odd,"))
    words = itex.read(path)
    raw = numpy.fromfile(path, dtype="<u2", offset=64 + len(b"Prop_ImageWidth=512,Prop_ImageHeight=300,Note=odd,"))
    assert numpy.array_equal(words.ravel(), raw)
    assert numpy.array_equal(words, viewer.pixels(path, tmp_path))


def refused_files(tmp_path):
    good = itex_picture(4, 3)
    files = {
        "missing": str(tmp_path / "missing.img"),
        "folder": str(tmp_path),
        "unknown type": write(tmp_path, "x.img", b"XY" + bytes(100)),
        "cut in fixed header": write(tmp_path, "short.img", good[:8]),
        "empty header text": write(tmp_path, "empty.img", itex_bytes(b"", {2: 4, 3: 3}, ramp(12))),
        "no size": write(tmp_path, "nosize.img", itex_bytes(b"Note=1,", {}, ramp(12))),
        "cut in header text": write(tmp_path, "cuttext.img", good[:70]),
        "shorter than picture": write(tmp_path, "cutpix.img", good[:-1]),
    }
    return files


REFUSALS = ["missing", "folder", "unknown type", "cut in fixed header", "empty header text", "no size",
            "cut in header text", "shorter than picture"]


@pytest.mark.parametrize("kind", REFUSALS)
def test_refusals_give_the_main_window_reason(tmp_path, viewer, kind):
    path = refused_files(tmp_path)[kind]
    reason = viewer.refusal(path)
    for attempt in (lambda: itex.open(path), lambda: itex.read(path)):
        with pytest.raises(itex.Error) as caught:
            attempt()
        assert isinstance(caught.value, OSError)
        assert str(caught.value) == reason
        assert caught.value.path == path


def test_fifo_refused_without_waiting_for_a_writer(tmp_path, viewer):
    path = str(tmp_path / "pipe.img")
    os.mkfifo(path)
    reason = viewer.refusal(path)
    code = ("import sys, itex\nfor attempt in (itex.open, itex.read, itex.stack):\n    try:\n        attempt(sys.argv[1])\n"
            "    except itex.Error as e:\n        print(e)\n")
    run = subprocess.run([sys.executable, "-c", code, path], capture_output=True, text=True, timeout=60)
    assert run.stdout.splitlines() == [reason] * 3, run.stderr


def test_name_not_valid_utf8(tmp_path, viewer):
    # A file there under a name in Latin-1, which Qt cannot reach.
    name = os.fsencode(str(tmp_path)) + b"/caf\xe9.img"
    with open(name, "wb") as f:
        f.write(itex_picture(3, 2))
    with pytest.raises(itex.Error) as caught:
        itex.open(name)
    run = subprocess.run([os.environ["ITEXINFO"].encode(), name], capture_output=True, timeout=60)
    assert run.stderr.decode(errors="replace").rstrip("\n").endswith(": " + str(caught.value))
    assert str(caught.value) == "the file name is not valid UTF-8"
    with pytest.raises(itex.Error, match="^the file name is not valid UTF-8$"):
        itex.read(name)


def test_no_such_picture(tmp_path):
    path = write(tmp_path, "one.img", itex_picture(3, 2))
    f = itex.open(path)
    for number in (1, -1):
        with pytest.raises(itex.Error, match=r"^There is no picture %d in the file \(it holds 1\)$" % number):
            f.picture(number)
        with pytest.raises(itex.Error, match=r"^There is no picture %d in the file \(it holds 1\)$" % number):
            itex.read(path, number)
    with pytest.raises(IndexError):
        f[1]
    assert numpy.array_equal(f[-1], f[0])


def test_pictures_of_a_tiff(tmp_path, viewer):
    pages = [(5, 3, 16, ramp(15, 60000)), (5, 3, 16, ramp(15, 7)), (5, 3, 16, [65535] * 15)]
    path = write(tmp_path, "pages.tif", tiff_pages(pages))
    f = itex.open(path)
    assert len(f) == 3 and f.shape == (3, 5)
    assert f.properties == [("[TIFF]", None), ("Page", "1 of 3"), ("Pixels", "16-bit grey")]
    assert f.header == {}
    got = list(f)
    assert len(got) == 3
    for (width, height, bits, values), words in zip(pages, got):
        assert numpy.array_equal(words, numpy.array(values, dtype=numpy.uint16).reshape(height, width))
    assert numpy.array_equal(f[-1], got[2])
    assert numpy.array_equal(itex.read(path, 1), got[1])
    for number in range(3):
        assert numpy.array_equal(got[number], viewer.pixels(path, tmp_path, number))
    with pytest.raises(itex.Error, match=r"^There is no picture 3 in the file \(it holds 3\)$"):
        itex.read(path, 3)


def test_eight_bit_tiff_values_unscaled(tmp_path, viewer):
    values = list(range(0, 256, 5))[:48]
    path = write(tmp_path, "grey8.tif", tiff_pages([(8, 6, 8, values)]))
    words = itex.read(path)
    assert words.dtype == numpy.uint16
    assert numpy.array_equal(words.ravel(), numpy.array(values, dtype=numpy.uint16))
    assert numpy.array_equal(words, viewer.pixels(path, tmp_path))


def test_arrays_own_their_words(tmp_path):
    path = write(tmp_path, "own.img", itex_picture(64, 64))
    f = itex.open(path)
    a, b = f[0], f[0]
    assert not numpy.shares_memory(a, b)
    a[0, 0] = 12345
    del f
    assert b[0, 0] == 0 and itex.read(path)[0, 0] == 0 and a[0, 0] == 12345


def test_paths_as_path_objects_and_bytes(tmp_path):
    path = write(tmp_path, "p.img", itex_picture(3, 2))
    assert itex.open(tmp_path / "p.img").shape == (2, 3)
    assert itex.read(os.fsencode(path)).shape == (2, 3)


def test_import_needs_no_display_and_no_dask():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    code = "import sys, itex; assert 'dask' not in sys.modules, sorted(sys.modules)"
    subprocess.run([sys.executable, "-c", code], env=env, check=True, timeout=60)


def several_pictures(sizes, count_word):
    parts, values = [], []
    for k, (width, height) in enumerate(sizes):
        v = [(k * 1000 + 3 * i) & 0xFFFF for i in range(width * height)]
        text = b"Prop_ImageWidth=%d,Prop_ImageHeight=%d,Prop_ExposureTime1=0.%d," % (width, height, k + 1)
        parts.append(itex_bytes(text, {2: width, 3: height, 7: count_word}, v))
        values.append(numpy.array(v, dtype=numpy.uint16).reshape(height, width))
    return b"".join(parts), values


@pytest.mark.parametrize("sizes,count_word,cut", [
    ([(4, 3), (4, 3), (5, 2)], 3, 0),
    ([(4, 3), (4, 3), (4, 3)], 1, 0),      # "Image Numbers" says fewer than the file proves
    ([(4, 3), (4, 3)], 5, 0),              # and more
    ([(4, 3), (4, 3), (4, 3)], 3, 5),      # cut inside the third picture
], ids=["sizes differ", "count says fewer", "count says more", "cut in the third"])
def test_pictures_of_an_itex_file(tmp_path, viewer, sizes, count_word, cut):
    data, values = several_pictures(sizes, count_word)
    path = write(tmp_path, "series.img", data[:len(data) - cut])
    f = itex.open(path)
    described = viewer.json(path)
    assert len(f) == described["pictureCount"]
    assert f.shape == values[0].shape and f.exposure_time == 0.1
    got = list(f)
    assert len(got) == len(f)
    for number, (words, expected, picture) in enumerate(zip(got, values, described["pictures"])):
        assert words.shape == (picture["height"], picture["width"])
        assert numpy.array_equal(words, expected)
        assert numpy.array_equal(words, viewer.pixels(path, tmp_path, number))
    assert numpy.array_equal(itex.read(path, len(f) - 1), values[len(f) - 1])


@pytest.mark.parametrize("kind", ["ITEX series", "TIFF"])
def test_open_reads_the_header_not_the_whole_file(tmp_path, kind):
    """A file of 1 GiB (sparse here) is described from its first header or directory: the process stays
    far smaller than the file."""
    path = tmp_path / "long series.img"
    if kind == "TIFF":
        path = tmp_path / "pages.tif"
        count = 1
        with open(path, "wb") as f:
            f.write(tiff_pages([(4, 3, 16, ramp(12))]))
            f.truncate(1 << 30)
    else:
        width = height = 4096
        text = b"Prop_ImageWidth=%d,Prop_ImageHeight=%d," % (width, height)
        one = 64 + len(text) + 2 * width * height
        count = 32
        with open(path, "wb") as f:
            for number in range(count):
                f.seek(number * one)
                f.write(itex_bytes(text, {2: width, 3: height, 7: count}))
            f.truncate(count * one)
    code = ("import resource, sys, itex; f = itex.open(sys.argv[1]); assert len(f) == int(sys.argv[2]), len(f); "
            "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)")
    run = subprocess.run([sys.executable, "-c", code, str(path), str(count)], capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0, run.stderr
    assert int(run.stdout) < 256 * 1024, "peak %s KiB" % run.stdout.strip()
