"""The ITEX viewer's reader in Python.

itex.open(path) describes a file and reads its pictures (f[i], f.picture(i)); itex.read(path, picture)
reads one picture; itex.stack(...) is a Dask array over pictures of one or many files, each picture read
where the chunk is computed. Every picture is a numpy uint16 array (rows, columns) holding the file's
words, read as the viewer reads them; a file the viewer would refuse raises itex.Error (an OSError) with
the reason the main window gives after "Not loaded: ".
"""

import os

from ._itex import Error, File, read, _picture_shape

__all__ = ["Error", "File", "open", "read", "stack"]


def open(path):
    """The file at path: shape (rows, columns), len() pictures, exposure_time, properties, header, path."""
    return File(path)


def _read_chunk(path, picture, rows, columns):
    """One chunk of a stack: picture number picture of path, as (1, rows, columns)."""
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
    it, so the array travels as file names and picture numbers.
    """
    import dask.array
    from dask.base import tokenize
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
    layer = {(key, i, 0, 0): (_read_chunk, c[0], c[1], rows, columns) for i, c in enumerate(chosen)}
    graph = HighLevelGraph.from_collections(key, layer, dependencies=())
    chunks = ((1,) * len(chosen), (rows,), (columns,))
    return dask.array.Array(graph, key, chunks, dtype=numpy.uint16)


# itex.stack_op(op, paths, dark=None, flat=None, sigma=None), the program's own streaming frame
# arithmetic as float32 (the bytes itexstack writes), belongs here once that arithmetic is in the data
# library.
