"""The grouped exact fold of metricstypes over Dask (Debian python3-dask, python3-distributed).

    import metricstypes.dask

    lines = metricstypes.dask.fold(["calls-1.jsonl", "calls-2.jsonl"],
                                   group_by="/callId", record="/interval")

fold(paths_or_bag, *, group_by=None, record=None, exact=True, ignore_unknown=False,
     max_elements=DEFAULT_MAX_ELEMENTS, blocksize=BLOCKSIZE, where=None, keep_going=False)
    The lines that metricstypes.fold_lines (and `metricstypes-tool fold --exact`) gives for the
    whole input, groups in order of first appearance. The input is a Dask bag of str or bytes
    lines, or JSON Lines files (a path or a list of paths, read in blocks of `blocksize` bytes by
    the workers, which must see the same paths). Each partition or block is folded on a worker
    into a state per group; the states combine per group on the workers, and no line is moved.
    An interval whose number an earlier partition holds for its group is dropped, as the exact
    fold drops repeats: a partition holding such copies is folded a second time without them.
    Runs on the current Dask client, if there is one, else on Dask's default scheduler. A bad
    line raises DecodeError naming the file and line ("FILE:LINE: /pointer: message (byte N)"),
    or the partition and its line. The states of all partitions are held at once, in the
    workers' memory, until they combine. `where` selects lines as fold_lines does; with
    `keep_going=True` bad lines are reported, not raised, and the result is a LinesRead as
    fold_lines gives it, with the same reports, in input order, and counts.

Only the exact fold is distributed: the client's fold depends on the order of the lines.
"""

import os

import dask
import dask.bag

from . import DEFAULT_MAX_ELEMENTS, DecodeError, LinesRead
from ._metricstypes import _PartFolds, _repeats_of_earlier_parts

BLOCKSIZE = 64 << 20


def fold(paths_or_bag, *, group_by=None, record=None, exact=True, ignore_unknown=False,
         max_elements=DEFAULT_MAX_ELEMENTS, blocksize=BLOCKSIZE, where=None, keep_going=False):
    if not exact:
        raise ValueError("metricstypes.dask.fold folds exactly: the client's fold depends on "
                         "the order of the lines")
    settings = (group_by, record, ignore_unknown, max_elements, where)
    empty = _PartFolds(*settings)  # checks the settings before any worker does
    if isinstance(paths_or_bag, dask.bag.Bag):
        sources, fold_part = paths_or_bag.to_delayed(), _fold_partition
    else:
        sources, fold_part = _blocks(paths_or_bag, blocksize), _fold_block
    if not sources:
        return _result(empty.lines(), [], 0) if keep_going else empty.lines()

    def folded(part, drop):
        return dask.delayed(fold_part)(sources[part], part, settings, drop, keep_going)

    # Each part is (its folds, what reading it found).
    parts = dask.persist(*[folded(part, {}) for part in range(len(sources))])
    numbers = dask.compute(*[dask.delayed(_numbers)(part) for part in parts])
    drops = _repeats_of_earlier_parts(list(numbers))
    parts = [folded(index, drop) if drop else part
             for index, (part, drop) in enumerate(zip(parts, drops))]
    reads = [dask.delayed(_read)(part) for part in parts]
    folds = [dask.delayed(_folds)(part) for part in parts]
    while len(folds) > 1:
        folds = [dask.delayed(_combined)(*folds[i:i + 2]) if i + 1 < len(folds) else folds[i]
                 for i in range(0, len(folds), 2)]
    lines, count, *reads = dask.compute(dask.delayed(_output)(folds[0]),
                                        dask.delayed(_count)(folds[0]), *reads)
    return _result(lines, reads, count) if keep_going else lines


def _result(lines, reads, count):
    """The LinesRead of the whole input: the parts' counts summed, their reports in order."""
    totals = [0, 0, 0, 0]
    skipped = {}
    reports = []
    for read in reads:
        totals = [total + part for total, part in zip(totals, read[:4])]
        for member, times in read[4].items():
            skipped[member] = skipped.get(member, 0) + times
        reports += read[5]
    good, bad, empty, not_selected = totals
    return LinesRead(lines=lines, reports=reports, good=good, bad=bad, empty=empty,
                     not_selected=not_selected, repeats=good - count, skipped=skipped)


def _blocks(paths, blocksize):
    """(path, start, length) of each block of each file, in input order."""
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    blocks = []
    for path in map(os.fspath, paths):
        size = os.path.getsize(path)
        blocks += [(path, start, min(blocksize, size - start))
                   for start in range(0, size, blocksize)]
    return blocks


def _read_block(path, start, length):
    """The lines that start in the block, whole, and the offset of the first in the file."""
    with open(path, "rb") as file:
        if start > 0:
            file.seek(start - 1)
            file.readline()  # the rest of a line that began before the block
        first = file.tell()
        text = file.read(max(0, start + length - first))
        if text and not text.endswith(b"\n"):
            text += file.readline()
    return first, text


def _lines_before(path, offset):
    count = 0
    with open(path, "rb") as file:
        while offset > 0:
            chunk = file.read(min(offset, 1 << 20))
            if not chunk:
                break
            count += chunk.count(b"\n")
            offset -= len(chunk)
    return count


def _reason(error):
    """The decoder's report, without the line number that begins the message."""
    return str(error)[len(str(error.line)) + 1:]


def _fold_block(block, part, settings, drop, keep_going):
    path, start, length = block
    first, text = _read_block(path, start, length)
    folds = _PartFolds(*settings)
    try:
        read = folds.add_text(text, part, drop, keep_going)
    except DecodeError as error:
        line = _lines_before(path, first) + error.line
        raise DecodeError(f"{path}:{line}:{_reason(error)}", error.path, error.offset,
                          line) from None
    before = _lines_before(path, first) if read[5] else 0
    reports = [f"{path}:{before + line}: {report}" for line, report in read[5]]
    return folds, (*read[:5], reports)


def _fold_partition(lines, part, settings, drop, keep_going):
    folds = _PartFolds(*settings)
    try:
        read = folds.add_lines(lines, part, drop, keep_going)
    except DecodeError as error:
        raise DecodeError(f"partition {part}, line {error.line}:{_reason(error)}", error.path,
                          error.offset, error.line) from None
    reports = [f"partition {part}, line {line}: {report}" for line, report in read[5]]
    return folds, (*read[:5], reports)


def _folds(part):
    return part[0]


def _read(part):
    return part[1]


def _count(folds):
    return folds.count()


def _numbers(part):
    return part[0].numbers()


def _combined(a, b):
    return a.combined(b)


def _output(folds):
    return folds.lines()
