"""itex.stack: a Dask array over pictures, read where its chunks are computed."""

import faulthandler
import pickle
import time

import numpy
import pytest

import itex
from itexfiles import itex_picture, tiff_pages

ROWS, COLUMNS = 48, 40


def frames(tmp_path, count):
    """count ITEX files of known, different words; their paths and the words."""
    rng = numpy.random.default_rng(31)
    paths, words = [], []
    for i in range(count):
        values = rng.integers(0, 65536, size=(ROWS, COLUMNS), dtype=numpy.uint16)
        values[0, :4] = 65535  # every frame saturates somewhere: sums beyond float32's exact integers
        path = tmp_path / ("frame_%03d.img" % i)
        path.write_bytes(itex_picture(COLUMNS, ROWS, values.ravel().tolist()))
        paths.append(str(path))
        words.append(values)
    return paths, numpy.stack(words)


def program_mean(viewer, tmp_path, paths):
    """itexstack --op mean of the frames, as written to its .npy. Sums of integers in double are exact, so
    Dask's float64 mean cast to float32 rounds the same quotient once, as the program does."""
    return numpy.load(viewer.stack(tmp_path / "program_mean.npy", "mean", paths))


def test_stack_is_lazy_and_travels_without_pixels(tmp_path):
    paths, words = frames(tmp_path, 6)
    s = itex.stack(paths)
    assert s.shape == (6, ROWS, COLUMNS) and s.dtype == numpy.uint16
    assert s.chunks == ((1,) * 6, (ROWS,), (COLUMNS,))
    # The pixels are read when computed, not when the stack is made.
    (tmp_path / "frame_002.img").write_bytes(itex_picture(COLUMNS, ROWS, [7] * (ROWS * COLUMNS)))
    words[2] = 7
    assert len(pickle.dumps(s)) < ROWS * COLUMNS * 2
    again = pickle.loads(pickle.dumps(s))
    assert numpy.array_equal(again.compute(scheduler="sync"), words)
    assert numpy.array_equal(s[4].compute(scheduler="sync"), words[4])


def test_reading_fuses_into_the_first_step(tmp_path):
    """The mean's tasks are those of the same mean over an array that reads nothing: each picture is read
    in the task of the mean's first step, no task of its own (and no name standing for it) to schedule."""
    import dask
    import dask.array

    paths, words = frames(tmp_path, 9)
    mean = itex.stack(paths).mean(axis=0)
    (optimised,) = dask.optimize(mean)
    graph = dict(optimised.__dask_graph__())
    zeros = dask.array.zeros((9, ROWS, COLUMNS), chunks=(1, ROWS, COLUMNS), dtype=numpy.uint16)
    (reference,) = dask.optimize(itex._as_stack(zeros).mean(axis=0))
    assert len(graph) == len(dict(reference.__dask_graph__()))
    # Every task, as the scheduler gets it, names its picture and holds no pixels.
    assert len(pickle.dumps(graph)) < ROWS * COLUMNS * 2
    assert numpy.array_equal(optimised.compute(scheduler="sync"), words.mean(axis=0))


def _results_by_step(collection):
    """The collection computed in this process, and the type of every task's result by its step's name."""
    from dask.callbacks import Callback

    seen = {}

    def posttask(key, result, dsk, state, worker_id):
        name = key[0] if isinstance(key, tuple) else key
        seen.setdefault(name.rsplit("-", 1)[0], set()).add(getattr(result, "dtype", type(result)))

    with Callback(posttask=posttask):
        value = collection.compute(scheduler="sync", optimize_graph=False)
    return value, seen


@pytest.mark.parametrize("form", ["method", "axis tuple", "axis -3", "keepdims", "split 3", "numpy.mean",
                                  "every second", "cut rows"])
def test_mean_and_sum_over_pictures_exact_and_small(tmp_path, form):
    """Dask's mean and sum over the pictures, bit for bit, through partial sums of at most 32 bits."""
    import dask.array

    paths, words = frames(tmp_path, 19)
    s = itex.stack(paths)
    keep = False
    if form == "every second":
        s, words = s[::2], words[::2]
    elif form == "cut rows":
        s, words = s[:, 5:30], words[:, 5:30]
    kwargs = {"axis": 0}
    if form == "axis tuple":
        kwargs = {"axis": (0,)}
    elif form == "axis -3":
        kwargs = {"axis": -3}
    elif form == "keepdims":
        kwargs["keepdims"] = keep = True
    elif form == "split 3":
        kwargs["split_every"] = 3
    if form == "split 3":
        # 19 partial sums of one picture joined 3 at a time: 7, then 3, then the result.
        assert sum("partial" in k[0] for k in dict(s.mean(**kwargs).__dask_graph__())) == 10
    if form == "numpy.mean":
        mean, total = numpy.mean(s, axis=0), numpy.sum(s, axis=0)
    else:
        mean, total = s.mean(**kwargs), s.sum(**kwargs)
    plain = dask.array.from_array(words, chunks=(1, -1, -1))
    for ours, theirs in ((mean, plain.mean(axis=0, keepdims=keep)), (total, plain.sum(axis=0, keepdims=keep))):
        value, steps = _results_by_step(ours)
        expected = theirs.compute(scheduler="sync")
        assert value.dtype == expected.dtype and value.shape == expected.shape
        assert value.tobytes() == expected.tobytes()
        assert value.tobytes() == (words.mean(axis=0, keepdims=keep) if ours is mean
                                   else words.sum(axis=0, keepdims=keep)).tobytes()
        between = [t for name, types in steps.items() if not name.endswith("aggregate") for t in types]
        assert between and all(numpy.dtype(t).itemsize <= 4 for t in between), steps


def test_pictures_picked_by_a_computed_mask(tmp_path):
    """A mask made from the stack itself picks a number of pictures known only when computed."""
    paths, words = frames(tmp_path, 12)
    s = itex.stack(paths)
    picked = s[s.mean(axis=(1, 2)) > 32768]
    keep = words.mean(axis=(1, 2)) > 32768
    assert 0 < keep.sum() < len(paths)
    assert picked.mean(axis=0).compute(scheduler="sync").tobytes() == words[keep].mean(axis=0).tobytes()
    assert picked.sum(axis=0).compute(scheduler="sync").tobytes() == words[keep].sum(axis=0).tobytes()


def test_sums_of_many_pictures_stay_exact():
    """Beyond 65,537 saturated pictures a 32-bit sum would wrap; the stack's sum and mean do not."""
    import dask.array

    count = 70001
    full = dask.array.full((count, 1, 2), 65535, chunks=(10000, 1, 2), dtype=numpy.uint16)
    s = itex._as_stack(full)
    assert s.sum(axis=0).compute(scheduler="sync").tolist() == [[count * 65535] * 2]
    assert s.mean(axis=0).compute(scheduler="sync").tolist() == [[65535.0] * 2]


def test_other_reductions_are_dasks(tmp_path):
    paths, words = frames(tmp_path, 5)
    s = itex.stack(paths)
    for ours, expected in ((s.mean(axis=1), words.mean(axis=1)), (s.mean(), words.mean()),
                           (s.sum(axis=(1, 2)), words.sum(axis=(1, 2))),
                           (s.mean(axis=0, dtype=numpy.float32), words.mean(axis=0, dtype=numpy.float32)),
                           (s[2].sum(axis=0), words[2].sum(axis=0))):
        value = ours.compute(scheduler="sync")
        assert value.dtype == expected.dtype and numpy.allclose(value, expected, rtol=1e-6)
    again = pickle.loads(pickle.dumps(s))
    assert type(again) is type(s)
    assert again.mean(axis=0).compute(scheduler="sync").tobytes() == words.mean(axis=0).tobytes()


def test_pictures_of_one_file_and_chosen_numbers(tmp_path):
    pages = [(COLUMNS, ROWS, 16, [(p * 1000 + i) & 0xFFFF for i in range(ROWS * COLUMNS)]) for p in range(4)]
    path = tmp_path / "pages.tif"
    path.write_bytes(tiff_pages(pages))
    expected = numpy.array([p[3] for p in pages], dtype=numpy.uint16).reshape(4, ROWS, COLUMNS)
    for source in (str(path), path, itex.open(str(path))):
        assert numpy.array_equal(itex.stack(source).compute(scheduler="sync"), expected)
    for numbers in ([3, 1], iter([3, 1]), numpy.array([3, 1])):
        chosen = itex.stack([str(path), str(path)], pictures=numbers)
        assert numpy.array_equal(chosen.compute(scheduler="sync"), expected[[3, 1, 3, 1]])
    with pytest.raises(itex.Error, match=r"^There is no picture 4 in the file \(it holds 4\)$"):
        itex.stack(str(path), pictures=[4])


def test_different_sizes_refused_with_their_names(tmp_path):
    paths, _ = frames(tmp_path, 2)
    other = tmp_path / "other.img"
    other.write_bytes(itex_picture(COLUMNS + 1, ROWS))
    with pytest.raises(ValueError) as caught:
        itex.stack(paths + [str(other)])
    message = str(caught.value)
    assert paths[0] in message and str(other) in message
    assert "%d x %d" % (COLUMNS + 1, ROWS) in message and "%d x %d" % (COLUMNS, ROWS) in message


def test_refused_file_when_made(tmp_path):
    paths, _ = frames(tmp_path, 1)
    with pytest.raises(itex.Error, match=r"^Check File Type \(TIFF\):: Can not open$"):
        itex.stack(paths + [str(tmp_path / "missing.img")])


def test_mean_with_threads(tmp_path, viewer):
    paths, words = frames(tmp_path, 12)
    mean = itex.stack(paths).mean(axis=0).compute(scheduler="threads", num_workers=4)
    assert mean.dtype == numpy.float64
    expected = program_mean(viewer, tmp_path, paths)
    assert mean.astype(numpy.float32).tobytes() == expected.tobytes()
    assert itex.stack_op("mean", paths).tobytes() == expected.tobytes()


def test_mean_on_a_local_cluster_of_two_processes(tmp_path, viewer):
    distributed = pytest.importorskip("distributed")
    paths, words = frames(tmp_path, 12)
    bound = 120
    # A cluster that hangs ends the test with the threads' stacks instead of holding up the suite.
    faulthandler.dump_traceback_later(bound, exit=True)
    try:
        started = time.monotonic()
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                      dashboard_address=None, worker_dashboard_address=None,
                                      silence_logs=50) as cluster:
            with distributed.Client(cluster, timeout=60) as client:
                assert len(client.scheduler_info()["workers"]) == 2
                assert all(a.startswith("tcp://127.0.0.1:") for a in client.scheduler_info()["workers"])
                mean = client.compute(itex.stack(paths).mean(axis=0)).result(timeout=60)
                # The pictures are read on the workers: the chunks are held where they were computed.
                kept = client.persist(itex.stack(paths))
                distributed.wait(kept, timeout=60)
                holders = client.who_has(kept)
                assert len(holders) == len(paths)
                assert all(h and set(h) <= set(client.scheduler_info()["workers"]) for h in holders.values())
        elapsed = time.monotonic() - started
    finally:
        faulthandler.cancel_dump_traceback_later()
    assert elapsed < bound
    assert mean.astype(numpy.float32).tobytes() == program_mean(viewer, tmp_path, paths).tobytes()


def test_pictures_of_an_itex_file(tmp_path):
    from test_reader import several_pictures
    data, values = several_pictures([(COLUMNS, ROWS), (COLUMNS, ROWS), (COLUMNS - 1, ROWS)], 3)
    path = tmp_path / "series.img"
    path.write_bytes(data)
    with pytest.raises(ValueError) as caught:
        itex.stack(str(path))
    assert str(caught.value) == ("pictures of different sizes: %s picture 0 is %d x %d, %s picture 2 is %d x %d"
                                 % (path, COLUMNS, ROWS, path, COLUMNS - 1, ROWS))
    s = itex.stack(str(path), pictures=[1, 0])
    assert numpy.array_equal(s.compute(scheduler="threads"), numpy.stack([values[1], values[0]]))
