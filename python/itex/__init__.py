"""The ITEX viewer's reader in Python.

itex.open(path) describes a file and reads its pictures (f[i], f.picture(i)); itex.read(path, picture)
reads one picture; itex.stack_op(...) stacks frames with the program's own arithmetic; itex.stack(...) is a Dask array over pictures of one or many files, each picture read
where the chunk is computed. Every picture is a numpy uint16 array (rows, columns) holding the file's
words, read as the viewer reads them; a file the viewer would refuse raises itex.Error (an OSError) with
the reason the main window gives after "Not loaded: ".
"""

import os

import builtins
import json

from ._itex import Error, File, read, _is_float_tiff, _picture_shape, _read_derived, _stack_op

__all__ = ["DerivedFile", "Error", "File", "open", "read", "stack", "stack_op"]


class DerivedFile:
    """A picture computed from frames, as the programs write it: a 32-bit float TIFF or a .npy array.

    shape (rows, columns), len() 1, f[0] / f.picture(0) its float32 values, name, and provenance: what made
    it, the JSON object the TIFF carries as a dict (None for a .npy file, which carries none). properties
    lists the name and the provenance as compact JSON, as itexinfo lists them; header is empty and
    exposure_time None (a derived picture has neither).
    """

    exposure_time = None

    def __init__(self, path, values, name, provenance):
        self.path = path
        self._values = values
        self.name = name
        self.provenance = json.loads(provenance) if provenance else None
        self.properties = [("Name", name)]
        if provenance:
            self.properties.append(("Provenance", provenance))

    @property
    def shape(self):
        return self._values.shape

    @property
    def header(self):
        return {}

    def __len__(self):
        return 1

    def picture(self, number):
        if number != 0:
            raise IndexError("There is no picture %d in the file (it holds 1)" % number)
        # A copy: the caller may change it without changing the next one handed out.
        return self._values.copy()

    def __getitem__(self, number):
        if number not in (0, -1):
            raise IndexError("There is no picture %d in the file (it holds 1)" % number)
        return self.picture(0)

    def __repr__(self):
        return "<itex.DerivedFile '%s': %d x %d>" % (self.path, self.shape[0], self.shape[1])


def _read_npy(path):
    import numpy

    try:
        values = numpy.load(path, allow_pickle=False)
    except (OSError, ValueError) as e:
        raise Error("Can not read %s as a NumPy array: %s" % (path, e)) from None
    if values.ndim != 2 or values.dtype != numpy.dtype("<f4"):
        raise Error("%s holds no float32 picture (rows, columns) but %s of %s" % (path, values.shape, values.dtype))
    return numpy.ascontiguousarray(values)


def _is_npy(path):
    try:
        with builtins.open(path, "rb") as f:
            return f.read(6) == b"\x93NUMPY"
    except OSError:
        return False


def open(path):
    """The file at path: shape (rows, columns), len() pictures, exposure_time, properties, header, path.

    An ITEX or TIFF camera file gives an itex.File (uint16 pictures); a float TIFF or .npy array written by
    itexstack or the viewer gives an itex.DerivedFile (one float32 picture and its provenance).
    """
    name = os.fsdecode(path)
    if _is_npy(name):
        return DerivedFile(name, _read_npy(name), os.path.basename(name), "")
    if _is_float_tiff(name):
        values, title, provenance = _read_derived(name)
        return DerivedFile(name, values, title, provenance)
    return File(path)


def _path_list(paths):
    if paths is None:
        return []
    if isinstance(paths, (str, bytes, os.PathLike)):
        return [paths]
    return list(paths)


def stack_op(op, paths, dark=None, flat=None, sigma=None):
    """The program's own frame arithmetic per pixel, as itexstack --op op computes it.

    op is "mean", "sum", "min", "max" or "median"; paths one path or a sequence of them, every picture of
    each file taken in order; dark and flat one path or a sequence (the mean of their pictures is the
    master dark, subtracted from every frame, and the master flat, divided); sigma, for the mean only, the
    number of standard deviations beyond which a pixel's values are left out once. Gives a numpy float32
    array (rows, columns), the values itexstack writes for the same files. A file or run the program
    refuses raises itex.Error with its reason; a wrong op or sigma raises ValueError.
    """
    kappa = 0.0
    if sigma is not None:
        kappa = float(sigma)
        if not kappa > 0:
            raise ValueError("sigma wants a number above 0")
        if op != "mean":
            raise ValueError("sigma is for the mean only")
    inputs = _path_list(paths)
    if not inputs:
        raise ValueError("no file given")
    return _stack_op(op, inputs, _path_list(dark), _path_list(flat), kappa)


def _read_chunk(where):
    """One chunk of a stack: where is (path, picture, rows, columns); the picture as (1, rows, columns)."""
    path, picture, rows, columns = where
    words = read(path, picture)
    if words.shape != (rows, columns):
        raise Error("The picture is %d x %d now, the stack was made for %d x %d"
                    % (words.shape[1], words.shape[0], columns, rows))
    return words[None]


def _pictures_of(paths_or_file, pictures):
    if isinstance(paths_or_file, File):
        paths = [paths_or_file.path]
    elif isinstance(paths_or_file, (str, bytes, os.PathLike)):
        paths = [paths_or_file]
    else:
        paths = list(paths_or_file)
    chosen = []
    for p in paths:
        name = os.fsdecode(p.path if isinstance(p, File) else p)
        if pictures is None:
            rows, columns, count = _picture_shape(name, 0)
            chosen.append((name, 0, rows, columns))
            for n in range(1, count):
                chosen.append((name, n) + _picture_shape(name, n)[:2])
        else:
            for n in pictures:
                chosen.append((name, int(n)) + _picture_shape(name, int(n))[:2])
    return chosen


def stack(paths_or_file, pictures=None):
    """A dask.array.Array (n, rows, columns) of uint16 over pictures, one chunk a picture.

    paths_or_file is a path, an itex.File or a sequence of paths; pictures the picture numbers to take of
    each file (None: every picture of each). The headers are read now, and pictures of different sizes
    refused with their names; the pixels are read when a chunk is computed, in whatever process computes
    it, so the array travels as file names and picture numbers. On a cluster of processes on one machine
    or a fast network, a mean or sum of many large pictures is several times faster with Dask's
    distributed.comm.compression False and distributed.scheduler.worker-saturation inf, set before the
    cluster starts (the README's Python section).
    """
    import dask.array
    from dask.base import tokenize
    from dask.blockwise import Blockwise, BlockwiseDepDict, blockwise_token
    from dask.highlevelgraph import HighLevelGraph
    import numpy

    chosen = _pictures_of(paths_or_file, pictures)
    if not chosen:
        raise ValueError("no pictures to stack")
    first = chosen[0]
    for c in chosen[1:]:
        if c[2:] != first[2:]:
            raise ValueError("pictures of different sizes: %s picture %d is %d x %d, %s picture %d is %d x %d"
                             % (first[0], first[1], first[3], first[2], c[0], c[1], c[3], c[2]))
    rows, columns = first[2], first[3]
    # The same pictures of the same, unchanged files give the same name (Dask's cache key).
    stamps = []
    for name in sorted({c[0] for c in chosen}):
        s = os.stat(name)
        stamps.append((name, s.st_size, s.st_mtime_ns))
    key = "itex-stack-" + tokenize([c[:2] for c in chosen], stamps)
    # One blockwise layer whose chunks are the read tasks: Dask fuses the read into the first step of
    # what is computed from the stack (the mean's per-chunk sum, a map_blocks), one task a picture
    # instead of a read task and a step beside it, and the graph travels as one layer of names.
    where = BlockwiseDepDict({(i, 0, 0): (c[0], c[1], rows, columns) for i, c in enumerate(chosen)},
                             numblocks=(len(chosen), 1, 1))
    layer = Blockwise(output=key, output_indices="ijk", dsk={key: (_read_chunk, blockwise_token(0))},
                      indices=[(where, "ijk")], numblocks={})
    graph = HighLevelGraph({key: layer}, {key: set()})
    chunks = ((1,) * len(chosen), (rows,), (columns,))
    return dask.array.Array(graph, key, chunks, meta=numpy.empty((0, 0, 0), dtype=numpy.uint16))

