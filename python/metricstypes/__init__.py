"""Telemetry records of a real-time media client, from JSON, at native speed.

    import metricstypes

    lines = open("intervals.jsonl", "rb").read().splitlines()
    metricstypes.fold_lines(lines, group_by="/callId", record="/interval", exact=True)
    # ['{"key":"c-17","intervals":40,"total":{...}}', ...]

fold_lines(lines, *, group_by=None, record=None, exact=False, ignore_unknown=False, ratio=None,
           max_elements=DEFAULT_MAX_ELEMENTS, jobs=None, where=None, keep_going=False, name="-",
           emit="total", skip_held=None)
    The lines (str, no line end) that `metricstypes-tool fold` writes for the same lines and
    options: `lines` an iterable of str or bytes JSON lines (a final "\\n" is dropped), empty
    lines skipped; `group_by` and `record` JSON Pointers; decoded and folded on `jobs` threads
    (None: one per core), with the same lines for every number. A bad line raises DecodeError
    naming it. `where` selects lines as --where does: one "POINTER=VALUE" or a list of them.
    With keep_going=True it folds past bad lines and returns a LinesRead: `lines`, `reports`
    ("NAME:LINE: /pointer: message (byte N)", NAME the `name` given), `good`, `bad`, `empty`,
    `not_selected`, `repeats` (intervals the exact fold dropped) and `skipped` (the unknown
    members skipped, with ignore_unknown, and how often). With exact=True, emit="state" or
    "numbers" writes what --emit state or --emit numbers writes, and skip_held (lines of states
    or numbers, as --skip-held reads them) drops the intervals those hold for their group.

frames(source, *, group_by=None, record=None, ignore_unknown=False,
       max_elements=DEFAULT_MAX_ELEMENTS, jobs=None)
    The exact fold's tables as pandas DataFrames, Frames(calls, sessions, streams): of lines,
    grouped and read as fold_lines reads them (a call per group), of a dict of IntervalFold by
    call key (str or None), or of one IntervalFold (one call, its key None). The columns are
    those of `metricstypes-tool fold --emit csv --table`: the row's keys, `intervals`, then one
    per field path, each mean beside its exact value (PATH.exact); union fields are lists.

IntervalFold
    The exact, order-free fold of intervals: add(text), add_lines(lines, *, record=None,
    jobs=None, where=None, keep_going=False, name="-") (the count of new intervals, or with
    keep_going a LinesRead whose `lines` is None), combine, count, total() (JSON text),
    to_json() / IntervalFold.from_json(text) (the whole state), pickling, ==. Without
    keep_going, a bad line leaves the fold as it was. add and add_lines read an interval as the
    exact fold does: one without intervalNumber, or holding none of its members (unknown ones
    skipped), is a DecodeError.

check_lines(lines, *, type=None, type_at=None, types=None, record=None, where=None,
            ignore_unknown=False, strict=False, max_elements=DEFAULT_MAX_ELEMENTS, jobs=None,
            name="-")
    What `metricstypes-tool check` does: each line checked as the record `type` names
    ("interval", "error", "diagnostic", "analytics", "state"), or, with type_at (a JSON
    Pointer) and types (a dict such as {"interval": "interval", "error": "error"}), as the type
    its value there names. Returns a LinesRead whose `lines` are the good lines and `bad_lines`
    the bad ones, the objects given, unchanged (what --good and --bad write), with the reports
    and counts.

decode(type_name, text, *, record=None, ignore_unknown=False, max_elements=DEFAULT_MAX_ELEMENTS,
       strict=False)
check(type_name, text, ...)
    Decode (or only check) one record of any type the library reads, named as in C++
    ("MQEInterval", "ClientError", ...) or as `metricstypes-tool check --type` names it
    ("interval", "error", "diagnostic", "analytics", "state"); `record` the JSON Pointer to it
    inside an envelope, `strict` rejecting an object that lacks a member. decode returns Python
    values shaped like the JSON form: dicts with every member, lists, int (64-bit values exact),
    float for doubles (NaN and the infinities included), str, None; check returns None.

metricstypes.dask.fold_bag, metricstypes.dask.fold
    The grouped exact fold over a Dask bag or JSON Lines files, as a Dask bag partitioned by key
    or as a list (import metricstypes.dask).

Every function and method that reads text takes `max_elements`, DEFAULT_MAX_ELEMENTS (100,000)
unless given: text holding more array elements and map entries in all is a DecodeError, so that
untrusted text decodes to a bounded size. Unpickling reads back whatever fold was pickled.

Text is str or bytes; bytes that are not UTF-8 are a DecodeError. Lines are read from their
iterable a batch at a time, on the calling thread, and decoded and folded on the line engine's
threads with the GIL released, while the next batches are read; an object that such a call is
working on raises RuntimeError when another thread uses it meanwhile.
"""


import collections


class DecodeError(ValueError):
    """Text that is not the JSON form of its record.

    str(error) reads "/pointer: message (byte N)", or "LINE: /pointer: message (byte N)" for a
    line of a batch. `path` is the JSON Pointer to the value at fault ("" for the whole text),
    `offset` the byte where the fault was found, counted from the start of the text or line,
    `line` the line's number (from 1) or None.
    """

    def __init__(self, message, path="", offset=0, line=None):
        super().__init__(message)
        self.path = path
        self.offset = offset
        self.line = line


from ._metricstypes import (  # noqa: E402 (DecodeError comes first: the module raises it)
    DEFAULT_MAX_ELEMENTS,
    IntervalFold,
    LinesRead,
    _fold_tables,
    _fold_tables_of,
    check,
    check_lines,
    decode,
    fold_lines,
)

Frames = collections.namedtuple("Frames", ["calls", "sessions", "streams"])


def frames(source, *, group_by=None, record=None, ignore_unknown=False,
           max_elements=DEFAULT_MAX_ELEMENTS, jobs=None):
    """The exact fold's tables of `source` (lines, an IntervalFold, or a dict of them by call key)
    as pandas DataFrames."""
    import pandas

    if isinstance(source, (IntervalFold, dict)):
        if group_by is not None or record is not None:
            raise ValueError("group_by and record are for lines, not folds")
        calls = source.items() if isinstance(source, dict) else [(None, source)]
        tables = _fold_tables_of(list(calls))
    else:
        tables = _fold_tables(source, group_by=group_by, record=record,
                              ignore_unknown=ignore_unknown, max_elements=max_elements, jobs=jobs)
    return Frames(*(pandas.DataFrame(rows, columns=columns) for columns, rows in tables))

__all__ = [
    "DEFAULT_MAX_ELEMENTS",
    "DecodeError",
    "Frames",
    "IntervalFold",
    "LinesRead",
    "check",
    "check_lines",
    "decode",
    "fold_lines",
    "frames",
]
