import json
import os
import subprocess

import numpy
import pytest

ITEXINFO = os.environ["ITEXINFO"]
ITEXCONVERT = os.environ["ITEXCONVERT"]
ITEXSTACK = os.environ["ITEXSTACK"]


class Viewer:
    """What the programs built beside the module make of a file: the main window's lines, the
    info writer's JSON and the converter's CSV of the pixels."""

    @staticmethod
    def lines(path):
        run = subprocess.run([ITEXINFO, path], capture_output=True, text=True, timeout=60)
        return run.stdout.splitlines()

    @staticmethod
    def refusal(path):
        run = subprocess.run([ITEXINFO, path], capture_output=True, text=True, timeout=60)
        assert run.returncode != 0
        prefix = path + ": "
        line = run.stderr.splitlines()[-1]
        assert line.startswith(prefix)
        return line[len(prefix):]

    @staticmethod
    def json(path):
        run = subprocess.run([ITEXINFO, "--json", path], capture_output=True, text=True, timeout=60)
        return json.loads(run.stdout.splitlines()[0])

    @staticmethod
    def pixels(path, out_dir, picture=0):
        """The converter's CSV of picture number picture (0 is the first)."""
        out = os.path.join(str(out_dir), "picture_%d" % picture)
        subprocess.run([ITEXCONVERT, "--format", "csv", "--overwrite", "--pictures", str(picture + 1),
                        "--out", out, path], check=True, capture_output=True, timeout=60)
        (name,) = os.listdir(out)
        return numpy.loadtxt(os.path.join(out, name), delimiter=",", dtype=numpy.uint16, ndmin=2)

    @staticmethod
    def stack_run(out, op, paths, dark=(), flat=(), sigma=None):
        """itexstack --op op over paths (every picture of each) into out; the finished process."""
        args = [ITEXSTACK, "--op", op, "--overwrite", "--out", str(out)]
        args += ["--dark=%s" % d for d in dark] + ["--flat=%s" % f for f in flat]
        if sigma is not None:
            args += ["--sigma", repr(sigma)]
        return subprocess.run(args + [str(p) for p in paths], capture_output=True, text=True, timeout=120)

    @staticmethod
    def stack(out, op, paths, dark=(), flat=(), sigma=None):
        """The file itexstack writes for these inputs (its name out)."""
        run = Viewer.stack_run(out, op, paths, dark, flat, sigma)
        assert run.returncode == 0, run.stderr
        return str(out)


@pytest.fixture
def viewer():
    return Viewer
