"""The grouped exact fold of metricstypes over Dask (Debian python3-dask, python3-distributed).

    import metricstypes.dask

    totals = metricstypes.dask.fold_bag(["calls-1.jsonl", "s3://bucket/calls-2.jsonl"],
                                        group_by="/callId", record="/interval", npartitions=16)
    totals.to_textfiles("totals/*.jsonl")        # written by the workers, a file per partition
    lines = metricstypes.dask.fold(["calls-1.jsonl"], group_by="/callId", record="/interval")

fold_bag(paths_or_bag, *, group_by=None, record=None, exact=True, ignore_unknown=False,
         max_elements=DEFAULT_MAX_ELEMENTS, blocksize=BLOCKSIZE, where=None, keep_going=False,
         npartitions=None, emit="total", skip_held=None)
    The lines that metricstypes.fold_lines (and `metricstypes-tool fold --exact`) gives for the
    whole input, as a Dask bag of `npartitions` partitions (default: one per input block)
    partitioned by key: a group's line is in the partition that the CRC-32 of its key's JSON
    text picks, and each partition holds its groups in order of first appearance. Without
    group_by there is one group, and one partition. The input is a Dask bag of str or bytes
    lines, or JSON Lines files (a path, URL or glob, or a list of them, as dask.bytes.read_bytes
    reads them, in blocks of `blocksize` bytes, by the workers). Each block or partition is
    folded on a worker into a state per group, its states are split by key, and each part
    combines on a worker; nothing is gathered on the client but the interval numbers each block
    holds per group. An interval whose number an earlier block holds for its group is dropped,
    as the exact fold drops repeats: a cheap scan of every block (each line's key and interval
    number) says where each interval's copies stand, and each block is folded once, dropping
    the copies that earlier blocks hold. Where all of those turn out bad lines, the block holding
    the first good copy folds it, from that block alone. The blocks are scanned and folded when
    fold_bag is called (their states stay on the workers); the parts combine when the bag is
    computed or written. A bad line raises
    DecodeError naming the file and line ("FILE:LINE: /pointer: message (byte N)"), or the
    partition and its line. With `keep_going=True` bad lines are reported, not raised, and the
    result is Folded(lines, reports, counts): `reports` a bag of the reports in input order,
    `counts` a dask.delayed dict of the counts fold_lines's LinesRead gives. emit="state" or
    "numbers" gives each group's fold state or interval numbers instead of its total, and
    skip_held (lines of states or numbers, sent with every block's task) drops the intervals
    those hold for their group, as fold_lines does with the same names.

frames(paths_or_bag, *, group_by=None, record=None, ignore_unknown=False,
       max_elements=DEFAULT_MAX_ELEMENTS, blocksize=BLOCKSIZE, where=None, npartitions=None)
    The tables of metricstypes.frames for the whole input, Frames(calls, sessions, streams), as
    Dask DataFrames of `npartitions` partitions, partitioned by key as fold_bag's lines are:
    each DataFrame's writers (to_csv, to_parquet) write them from the workers.

fold(paths_or_bag, ...)
    The same arguments; the lines as a list in the tool's order (of first appearance), or with
    keep_going=True the LinesRead that fold_lines gives, with the same reports and counts.

Only the exact fold is distributed: the client's fold depends on the order of the lines.
"""

import heapq
import zlib
from collections import namedtuple

import dask
import dask.bag
import dask.bytes

from . import DEFAULT_MAX_ELEMENTS, DecodeError, Frames, LinesRead
from . import frames as _pandas_frames
from ._metricstypes import _corrections, _PartFolds, _repeats_of_earlier_parts

BLOCKSIZE = 64 << 20

Folded = namedtuple("Folded", ["lines", "reports", "counts"])


def fold_bag(paths_or_bag, *, group_by=None, record=None, exact=True, ignore_unknown=False,
             max_elements=DEFAULT_MAX_ELEMENTS, blocksize=BLOCKSIZE, where=None,
             keep_going=False, npartitions=None, emit="total", skip_held=None):
    plan = _Plan(paths_or_bag, group_by, record, exact, ignore_unknown, max_elements, blocksize,
                 where, keep_going, npartitions, emit, skip_held)
    lines = dask.bag.from_delayed([dask.delayed(_lines)(folds) for folds in plan.folds])
    if not keep_going:
        return lines
    return Folded(lines, dask.bag.from_delayed(plan.reports), plan.counts)


def fold(paths_or_bag, *, group_by=None, record=None, exact=True, ignore_unknown=False,
         max_elements=DEFAULT_MAX_ELEMENTS, blocksize=BLOCKSIZE, where=None, keep_going=False,
         npartitions=None, emit="total", skip_held=None):
    plan = _Plan(paths_or_bag, group_by, record, exact, ignore_unknown, max_elements, blocksize,
                 where, keep_going, npartitions, emit, skip_held)
    placed = [dask.delayed(_placed_lines)(folds, firsts)
              for folds, firsts in zip(plan.folds, plan.firsts)]
    if not keep_going:
        (placed,) = dask.compute(placed)
        return [line for _, line in heapq.merge(*placed)]
    placed, reports, counts = dask.compute(placed, plan.reports, plan.counts)
    return LinesRead(lines=[line for _, line in heapq.merge(*placed)],
                     reports=[report for part in reports for report in part], **counts)


def frames(paths_or_bag, *, group_by=None, record=None, ignore_unknown=False,
           max_elements=DEFAULT_MAX_ELEMENTS, blocksize=BLOCKSIZE, where=None, npartitions=None):
    import dask.dataframe  # needs pandas, as metricstypes.frames does

    plan = _Plan(paths_or_bag, group_by, record, True, ignore_unknown, max_elements, blocksize,
                 where, False, npartitions, "total", None)
    tables = [dask.delayed(_tables)(folds) for folds in plan.folds]
    # The columns; a partition's types are what pandas makes of its rows.
    empty = _pandas_frames([], group_by=group_by, record=record)
    return Frames(*(dask.dataframe.from_delayed(
        [dask.delayed(_frame)(table, kind) for table in tables], meta=empty[kind],
        verify_meta=False) for kind in range(len(empty))))


class _Plan:
    """The blocks folded once on the workers, their repeats dropped, and the graph that combines
    their states per part of the keys: `folds` (a delayed _PartFolds per part), `firsts` (a
    delayed list per part, where its groups first appear, in order), `reports` (a delayed list
    per block) and `counts` (a delayed dict)."""

    def __init__(self, source, group_by, record, exact, ignore_unknown, max_elements, blocksize,
                 where, keep_going, npartitions, emit, skip_held):
        if not exact:
            raise ValueError("metricstypes.dask.fold folds exactly: the client's fold depends on "
                             "the order of the lines")
        if skip_held is not None:
            skip_held = list(skip_held)
        settings = (group_by, record, ignore_unknown, max_elements, where, emit, skip_held)
        _PartFolds(*settings)  # checks the settings before any worker does
        if isinstance(source, dask.bag.Bag):
            sources = source.to_delayed()
            names = [f"partition {part}, line " for part in range(len(sources))]
            files = range(len(sources))
            fold_part, scan_part = _fold_partition, _scan_partition
        else:
            sources, names, files = _blocks(source, blocksize)
            fold_part, scan_part = _fold_block, _scan_block
        if npartitions is not None and npartitions < 1:
            raise ValueError("npartitions is at least 1")
        if group_by is None:
            npartitions = 1
        elif npartitions is None:
            npartitions = max(1, len(sources))

        def folded(part, numbers, only=False):
            return dask.delayed(fold_part)(sources[part], part, settings, numbers, only,
                                           keep_going)

        # The scan reads where each interval's copies stand; each block folds once, dropping the
        # copies that earlier blocks hold. Each block is (its folds, what reading it found, its
        # first bad line, its line ends).
        scans = dask.compute(*[dask.delayed(scan_part)(source, settings) for source in sources])
        drops = _repeats_of_earlier_parts(list(scans))
        parts = list(dask.persist(*[folded(part, drop) for part, drop in enumerate(drops)]))
        held, dropped, errors, line_ends = zip(*dask.compute(
            *[dask.delayed(_facts)(part) for part in parts])) if parts else ((), (), (), ())
        befores = _lines_before(files, line_ends)
        for name, before, error in zip(names, befores, errors):
            if error is not None:
                raise _named(error, name, before)
        # Where an earlier copy turned out bad, the first good copy after it counts instead.
        for index, (refold, only) in enumerate(_corrections(list(held), list(dropped))):
            if refold is not None:
                parts[index] = folded(index, refold)
            elif only:
                parts[index] = dask.delayed(_with_folds)(parts[index], folded(index, only, True))

        empty = dask.delayed(_PartFolds)(*settings)
        pieces = [dask.delayed(_split, nout=npartitions)(part, npartitions) for part in parts]
        self.folds = [dask.delayed(_combined)(empty, *[piece[key] for piece in pieces])
                      for key in range(npartitions)]
        self.firsts = [dask.delayed(_firsts)(*[piece[key] for piece in pieces])
                       for key in range(npartitions)]
        self.reports = [dask.delayed(_reports)(part, name, before)
                        for part, name, before in zip(parts, names, befores)]
        self.counts = dask.delayed(_counts)([dask.delayed(_read)(part) for part in parts],
                                            [dask.delayed(_count)(folds) for folds in self.folds])


def _blocks(paths, blocksize):
    """The delayed bytes of each block of each file, whole lines, in input order, the name of
    each block's lines ("FILE:") and the index of its file."""
    _, blocks, paths = dask.bytes.read_bytes(paths, delimiter=b"\n", blocksize=blocksize,
                                             sample=False, include_path=True)
    sources, names, files = [], [], []
    for index, (path, file_blocks) in enumerate(zip(paths, blocks)):
        sources += file_blocks
        names += [f"{path}:"] * len(file_blocks)
        files += [index] * len(file_blocks)
    return sources, names, files


def _lines_before(files, line_ends):
    """For each block, the lines of its file that earlier blocks hold (0 for a bag's partition)."""
    befores, previous, count = [], None, 0
    for file, ends in zip(files, line_ends):
        if file != previous:
            previous, count = file, 0
        befores.append(count)
        count += ends or 0
    return befores


def _reason(error):
    """The decoder's report, without the line number that begins the message."""
    return str(error)[len(str(error.line)) + 1:]


def _named(error, name, before):
    line = before + error.line
    return DecodeError(f"{name}{line}:{_reason(error)}", error.path, error.offset, line)


def _fold_block(text, part, settings, numbers, only, keep_going):
    folds = _PartFolds(*settings)
    try:
        read = folds.add_text(text, part, numbers, only, keep_going)
    except DecodeError as error:
        return folds, None, error, text.count(b"\n")
    return folds, read, None, text.count(b"\n")


def _fold_partition(lines, part, settings, numbers, only, keep_going):
    folds = _PartFolds(*settings)
    try:
        read = folds.add_lines(lines, part, numbers, only, keep_going)
    except DecodeError as error:
        return folds, None, error, None
    return folds, read, None, None


def _scan_block(text, settings):
    return _PartFolds(*settings).scan_text(text)


def _scan_partition(lines, settings):
    return _PartFolds(*settings).scan_lines(lines)


def _facts(part):
    """What a block's fold holds, the numbers of the good lines it dropped, its first bad line and
    its line ends."""
    folds, read, error, line_ends = part
    return folds.numbers(), read[6] if read else {}, error, line_ends


def _with_folds(part, extra):
    """The block with the folds of the copies that its first fold dropped but that count."""
    return (part[0].combined(extra[0]), *part[1:])


def _part_of(key, npartitions):
    """The part of the keys that a group's key (its JSON text) falls in, the same in every
    process."""
    return zlib.crc32(key.encode()) % npartitions


def _split(part, npartitions):
    """The part's folds split by key into `npartitions` pieces: each the pickled state of the
    folds of its keys (their JSON text, which moves between workers as it is), and where each
    of its groups first appears, (key, part, line)."""
    state = part[0].__getstate__()
    groups = [[] for _ in range(npartitions)]
    for group in state[4]:
        groups[_part_of(group[0], npartitions)].append(group)
    return tuple(((*state[:4], held, *state[5:]), [(key, (part, line))
                                                   for key, part, line, _ in held])
                 for held in groups)


def _combined(folds, *pieces):
    for state, _ in pieces:
        other = _PartFolds.__new__(_PartFolds)
        other.__setstate__(state)
        folds = folds.combined(other)
    return folds


def _firsts(*pieces):
    """Where the pieces' groups first appear in the input, in that order: the order in which
    their combined folds write them."""
    firsts = {}
    for _, placed in pieces:
        for key, place in placed:
            firsts[key] = min(firsts.get(key, place), place)
    return sorted(firsts.values())


def _lines(folds):
    return folds.lines()


def _tables(folds):
    return folds.tables()


def _frame(tables, kind):
    import pandas

    columns, rows = tables[kind]
    return pandas.DataFrame(rows, columns=columns)


def _placed_lines(folds, firsts):
    """The lines of the folds, each with where its group first appears in the input."""
    lines = folds.lines()
    if not firsts:  # the fold of no line without grouping still writes its line
        firsts = [(0, 0)] * len(lines)
    return list(zip(firsts, lines, strict=True))


def _read(part):
    return part[1]


def _count(folds):
    return folds.count()


def _reports(part, name, before):
    return [f"{name}{before + line}: {report}" for line, report in part[1][5]]


def _counts(reads, counts):
    """The counts of LinesRead for the whole input, from the blocks' reads and the parts'
    counts of intervals held."""
    good, bad, empty, not_selected = (sum(read[field] for read in reads) for field in range(4))
    held_elsewhere = sum(read[7] for read in reads)
    skipped = {}
    for read in reads:
        for member, times in read[4].items():
            skipped[member] = skipped.get(member, 0) + times
    return {"good": good, "bad": bad, "empty": empty, "not_selected": not_selected,
            "repeats": good - held_elsewhere - sum(counts), "skipped": skipped}
