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
import stat

from ._itex import Error, File, _is_float_tiff, _picture_shape, _read, _read_derived, _stack_op

__all__ = ["DerivedFile", "Error", "File", "open", "read", "stack", "stack_op"]


def _refusal(text, path):
    """itex.Error with the file's name as its path, as the reader's own refusals carry it."""
    error = Error(text)
    error.path = os.fsdecode(path)
    return error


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
            raise _refusal("There is no picture %d in the file (it holds 1)" % number, self.path)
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
        raise _refusal("Can not read %s as a NumPy array: %s" % (path, e), path) from None
    if values.ndim != 2 or values.dtype != numpy.dtype("<f4"):
        raise _refusal("%s holds no float32 picture (rows, columns) but %s of %s" % (path, values.shape, values.dtype),
                       path)
    return numpy.ascontiguousarray(values)


def _is_npy(path):
    try:
        # Only a regular file: opening a FIFO would wait for a writer.
        if not stat.S_ISREG(os.stat(path).st_mode):
            return False
        with builtins.open(path, "rb") as f:
            return f.read(6) == b"\x93NUMPY"
    except (OSError, ValueError):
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


def _is_derived(path):
    name = os.fsdecode(path)
    return _is_npy(name) or _is_float_tiff(name)


def read(path, picture=0):
    """Picture number picture of the file, as itex.open(path).picture(picture) gives it: the file's words
    as uint16 (rows, columns), or a derived picture's float32 values."""
    try:
        return _read(path, picture)
    except Error:
        # A derived picture is refused by the camera files' reader; it is looked for only then.
        if _is_derived(path):
            return open(path).picture(picture)
        raise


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
    words = _read(path, picture)
    if words.shape != (rows, columns):
        raise _refusal("The picture is %d x %d now, the stack was made for %d x %d"
                       % (words.shape[1], words.shape[0], columns, rows), path)
    return words[None]


def _pictures_of(paths_or_file, pictures):
    if isinstance(paths_or_file, File):
        paths = [paths_or_file.path]
    elif isinstance(paths_or_file, (str, bytes, os.PathLike)):
        paths = [paths_or_file]
    else:
        paths = list(paths_or_file)
    # The same numbers for every file, also when given as an iterator.
    numbers = None if pictures is None else [int(n) for n in pictures]
    chosen = []
    for p in paths:
        name = os.fsdecode(p.path if isinstance(p, File) else p)
        try:
            if numbers is None:
                rows, columns, count = _picture_shape(name, 0)
                chosen.append((name, 0, rows, columns))
                for n in range(1, count):
                    chosen.append((name, n) + _picture_shape(name, n)[:2])
            else:
                for n in numbers:
                    chosen.append((name, n) + _picture_shape(name, n)[:2])
        except Error:
            # A derived picture is refused by the camera files' reader; it is looked for only then.
            if _is_derived(name):
                raise _refusal("%s holds a derived float32 picture, not a camera picture of 16-bit words" % name,
                               name) from None
            raise
    return chosen


def _exact_sum_type(count):
    """The unsigned type in which sums of count 16-bit words are exact (65,537 × 65,535 < 2³²)."""
    import numpy

    return numpy.uint32 if count <= 65537 else numpy.uint64


def _chunk_sums(x, axis, keepdims, total_type):
    """The first step of a stack's sum over its pictures: a chunk of one picture is its own sum and is
    passed on as its 16-bit words, the fewest bytes to move between processes; a chunk of several is
    summed exactly."""
    if x.shape[0] == 1:
        return x
    return x.sum(axis=0, dtype=total_type, keepdims=True)


def _add_sums(parts, axis, keepdims, total_type):
    """The sum of partial sums, exact in total_type, in one new array (the parts belong to Dask)."""
    import numpy

    if not isinstance(parts, list):
        parts = [parts]
    if len(parts) == 1:
        return parts[0].astype(total_type)
    total = numpy.add(parts[0], parts[1], dtype=total_type)
    for p in parts[2:]:
        numpy.add(total, p, out=total)
    return total


def _sum_result(parts, axis, keepdims, total_type, result_type, count):
    import numpy

    total = _add_sums(parts, axis, keepdims, total_type)
    if count is None:
        result = total.astype(result_type)
    else:
        # The quotient of the exact sum, as Dask's and numpy's float64 mean of the same words divide it.
        result = numpy.true_divide(total, count, dtype=result_type)
    return result if keepdims else result[0]


_stack_class = None


def _stack_type():
    """The type of itex.stack's arrays, made when Dask is first needed: a dask.array.Array whose sum and
    mean over the pictures add 16-bit words as exact integers. Dask's own mean sums every picture into
    float64 beside a float64 array of counts and joins them at every step, eight times the bytes of a
    picture to move and allocate; here a step moves the pictures' words or one 32-bit sum, and the
    values are the same, bit for bit."""
    global _stack_class
    if _stack_class is not None:
        return _stack_class
    import functools
    import math

    import dask.array
    import numpy

    def over_pictures(array, axis, dtype, out):
        if dtype is not None or out is not None or array.dtype != numpy.uint16:
            return False
        # Pictures picked by a mask computed later are of a number not known yet (nan), which the mean
        # can not divide by: Dask's own mean counts them as it goes.
        if math.isnan(array.shape[0]):
            return False
        if isinstance(axis, tuple) and len(axis) == 1:
            axis = axis[0]
        return not isinstance(axis, bool) and isinstance(axis, (int, numpy.integer)) and axis in (0, -array.ndim)

    class Stack(dask.array.Array):
        __slots__ = ()

        def _reduce_pictures(self, result_type, divide, keepdims, split_every):
            count = self.shape[0]
            total_type = _exact_sum_type(count)
            rows_columns = self.shape[1:] if not keepdims else (1,) + self.shape[1:]
            return dask.array.reduction(
                self, functools.partial(_chunk_sums, total_type=total_type),
                functools.partial(_sum_result, total_type=total_type, result_type=result_type,
                                  count=count if divide else None),
                combine=functools.partial(_add_sums, total_type=total_type), axis=0, keepdims=keepdims,
                dtype=result_type, split_every=split_every or 8, concatenate=False,
                name="itex-mean" if divide else "itex-sum",
                meta=numpy.empty((0,) * len(rows_columns), dtype=result_type))

        def mean(self, axis=None, dtype=None, keepdims=False, split_every=None, out=None):
            if over_pictures(self, axis, dtype, out):
                return self._reduce_pictures(numpy.float64, True, keepdims, split_every)
            return super().mean(axis=axis, dtype=dtype, keepdims=keepdims, split_every=split_every, out=out)

        def sum(self, axis=None, dtype=None, keepdims=False, split_every=None, out=None):
            if over_pictures(self, axis, dtype, out):
                # numpy's and Dask's sum of 16-bit words is 64-bit.
                return self._reduce_pictures(numpy.uint64, False, keepdims, split_every)
            return super().sum(axis=axis, dtype=dtype, keepdims=keepdims, split_every=split_every, out=out)

        def __getitem__(self, index):
            # Pictures picked or cut from a stack are a stack still.
            part = super().__getitem__(index)
            if part.ndim == 3 and part.dtype == numpy.uint16:
                return _as_stack(part)
            return part

        def __array_function__(self, func, types, args, kwargs):
            # numpy.mean(s, axis=0) and numpy.sum(s, axis=0), by keywords, as s.mean and s.sum.
            if (func is numpy.mean or func is numpy.sum) and len(args) == 1 and args[0] is self \
                    and set(kwargs) <= {"axis", "dtype", "out", "keepdims"}:
                return getattr(self, func.__name__)(**kwargs)
            return super().__array_function__(func, types, args, kwargs)

        def __reduce__(self):
            return (_stack_from, (self.dask, self.name, self.chunks, self.dtype, self._meta))

    Stack.__module__ = __name__
    _stack_class = Stack
    return Stack


def _stack_from(graph, name, chunks, dtype, meta):
    return _stack_type()(graph, name, chunks, dtype, meta)


def _as_stack(array):
    return _stack_type()(array.dask, array.name, array.chunks, array.dtype, array._meta)


def stack(paths_or_file, pictures=None):
    """A dask.array.Array (n, rows, columns) of uint16 over pictures, one chunk a picture.

    paths_or_file is a path, an itex.File or a sequence of paths; pictures the picture numbers to take of
    each file (None: every picture of each). The headers are read now, and pictures of different sizes
    refused with their names; the pixels are read when a chunk is computed, in whatever process computes
    it, so the array travels as file names and picture numbers. Its mean and sum over the pictures
    (s.mean(axis=0), s.sum(axis=0), numpy.mean(s, axis=0), also of pictures picked from it) add the
    words as exact integers: Dask's values, bit for bit, with a quarter of the bytes of Dask's own mean to
    move between steps. On a cluster of processes on one machine or a fast network they are faster still
    with Dask's distributed.comm.compression False and distributed.scheduler.worker-saturation inf, set
    before the cluster starts (the README's Python section).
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
    return _stack_type()(graph, key, chunks, meta=numpy.empty((0, 0, 0), dtype=numpy.uint16))

