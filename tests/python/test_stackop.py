"""itex.stack_op against itexstack, and derived pictures opened with itex.open."""

import json
import math
import re

import numpy
import pytest

import itex
from itexfiles import itex_bytes, itex_picture, tiff_pages

ROWS, COLUMNS = 24, 20


def frame(tmp_path, name, values):
    path = tmp_path / name
    path.write_bytes(itex_picture(COLUMNS, ROWS, values.ravel().tolist()))
    return str(path)


def inputs(tmp_path):
    """Two ITEX frames and a TIFF of three pages (every page an input), a dark, and a flat that equals the
    dark at one pixel (so the flat-fielded result holds a NaN there)."""
    rng = numpy.random.default_rng(131)
    draw = lambda: rng.integers(0, 65536, size=(ROWS, COLUMNS), dtype=numpy.uint16)
    paths = [frame(tmp_path, "a.img", draw()), frame(tmp_path, "b.img", draw())]
    pages = [draw() for _ in range(3)]
    pages[1][0, :3] = 65535
    tif = tmp_path / "pages.tif"
    tif.write_bytes(tiff_pages([(COLUMNS, ROWS, 16, p.ravel().tolist()) for p in pages]))
    paths.append(str(tif))
    dark_words = rng.integers(0, 300, size=(ROWS, COLUMNS), dtype=numpy.uint16)
    dark = frame(tmp_path, "dark.img", dark_words)
    flat_words = rng.integers(20000, 30000, size=(ROWS, COLUMNS), dtype=numpy.uint16)
    flat_words[5, 7] = dark_words[5, 7]
    flat = frame(tmp_path, "flat.img", flat_words)
    return paths, dark, flat


CASES = [
    ("mean", dict(dark=True)),
    ("median", dict(dark=True)),
    ("mean", dict(dark=True, sigma=1.5)),
    ("sum", dict(dark=True, flat=True)),
]


@pytest.mark.parametrize("op,given", CASES, ids=["-".join([op] + sorted(g)) for op, g in CASES])
def test_stack_op_gives_itexstacks_bytes(tmp_path, viewer, op, given):
    paths, dark, flat = inputs(tmp_path)
    darks = [dark] if given.get("dark") else []
    flats = [flat] if given.get("flat") else []
    written = numpy.load(viewer.stack(tmp_path / "out.npy", op, paths, darks, flats, given.get("sigma")))
    # One path or a list of them, for the dark and the flat alike.
    computed = itex.stack_op(op, paths, dark=dark if darks else None, flat=flats or None, sigma=given.get("sigma"))
    assert computed.dtype == numpy.float32 and computed.shape == (ROWS, COLUMNS)
    assert computed.flags.c_contiguous
    assert computed.tobytes() == written.tobytes()
    # The three pages of the TIFF went in: a sum without them would be smaller everywhere.
    if op == "sum":
        assert numpy.isnan(computed[5, 7])
        assert computed.tobytes() != itex.stack_op(op, paths[:2], dark=dark, flat=flat).tobytes()


def test_refusals_give_the_programs_reason(tmp_path, viewer):
    paths, dark, _ = inputs(tmp_path)
    other = tmp_path / "other.img"
    other.write_bytes(itex_picture(COLUMNS + 1, ROWS))
    for given in ([paths[0], str(other)], [paths[0], str(tmp_path / "missing.img")]):
        run = viewer.stack_run(tmp_path / "out.npy", "mean", given, [dark])
        assert run.returncode == 1
        reason = run.stderr.splitlines()[-1]
        reason = reason[len("itexstack: "):] if reason.startswith("itexstack: ") else reason
        with pytest.raises(itex.Error) as caught:
            itex.stack_op("mean", given, dark=dark)
        assert str(caught.value) == reason
    with pytest.raises(ValueError, match="^unknown operation mode "):
        itex.stack_op("mode", paths)
    with pytest.raises(ValueError, match="^sigma is for the mean only$"):
        itex.stack_op("median", paths, sigma=2)


def test_derived_files_open_bit_for_bit(tmp_path, viewer):
    paths, dark, flat = inputs(tmp_path)
    values = itex.stack_op("mean", paths, dark=dark, flat=flat)
    assert numpy.isnan(values).any()
    tif = viewer.stack(tmp_path / "mean.tif", "mean", paths, [dark], [flat])
    npy = viewer.stack(tmp_path / "mean.npy", "mean", paths, [dark], [flat])
    described = viewer.json(tif)
    for path in (tif, npy):
        f = itex.open(path)
        assert isinstance(f, itex.DerivedFile)
        assert f.path == path and f.shape == (ROWS, COLUMNS) and len(f) == 1
        assert f.header == {} and f.exposure_time is None
        for picture in (f[0], f.picture(0), f[-1], itex.read(path), itex.read(path, 0)):
            assert picture.dtype == numpy.float32 and picture.shape == (ROWS, COLUMNS)
            assert picture.tobytes() == values.tobytes()
        with pytest.raises(IndexError):
            f[1]
        for attempt in (lambda: f.picture(1), lambda: itex.read(path, 1)):
            with pytest.raises(itex.Error, match=r"^There is no picture 1 in the file \(it holds 1\)$") as caught:
                attempt()
            assert caught.value.path == path
        with pytest.raises(itex.Error, match="^%s holds a derived float32 picture, not a camera picture of 16-bit "
                                             "words$" % re.escape(path)):
            itex.stack([paths[0], path])
    f = itex.open(tif)
    assert f.provenance == described["provenance"] and f.provenance["operation"] == "mean"
    assert f.name == described["name"]
    assert f.properties == [("Name", f.name), ("Provenance", json.dumps(f.provenance, separators=(",", ":"),
                                                                        ensure_ascii=False))]
    g = itex.open(npy)
    assert g.provenance is None and g.properties == [("Name", "mean.npy")]
    # A .npy that holds no float picture is refused.
    bad = tmp_path / "words.npy"
    numpy.save(bad, numpy.zeros((2, 3), dtype=numpy.uint16))
    with pytest.raises(itex.Error, match="holds no float32 picture") as caught:
        itex.open(str(bad))
    assert caught.value.path == str(bad)


def test_a_long_run_ends_on_an_interrupt(tmp_path):
    """A signal handler that raises (Ctrl+C's, here a timer's) ends a run over many frames while it goes on,
    as it would end Python code; the module runs again afterwards."""
    import signal

    size = 2048
    path = tmp_path / "big.img"
    text = b"Prop_ImageWidth=%d,Prop_ImageHeight=%d," % (size, size)
    path.write_bytes(itex_bytes(text, {2: size, 3: size}) + bytes(2 * size * size))
    calls = []

    class Stop(Exception):
        pass

    def handler(signum, frame):
        # Signals that come while the interpreter is let go are handled once when it is back: only a run
        # that looks at them while it goes on sees three.
        calls.append(signum)
        if len(calls) == 3:
            raise Stop

    earlier = signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.01, 0.01)
    try:
        with pytest.raises(Stop):
            itex.stack_op("mean", [str(path)] * 2000)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0, 0)
        signal.signal(signal.SIGALRM, earlier)
    assert itex.stack_op("mean", [str(path)] * 2).shape == (size, size)
