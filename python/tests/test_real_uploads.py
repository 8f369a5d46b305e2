"""A realistic collector file, folded by the tool, fold_lines, IntervalFold.add_lines and
metricstypes.dask.fold: records of four kinds in envelopes, shuffled calls, retried intervals, bad
lines and members of a newer client. All give the same totals, reports and counts."""

import json
import os
import random
import subprocess

import pytest

import corpus
import metricstypes
from doc_blocks import fenced_block

MIXED = {"group_by": "/callId", "record": "/record", "ignore_unknown": True,
         "where": "/kind=interval"}
MIXED_ARGS = ["--exact", "--group-by", "/callId", "--record", "/record", "--ignore-unknown",
              "--where", "/kind=interval", "--keep-going"]
ERROR = {"category": "media", "name": "other", "severity": "fatal", "shownToUser": "no"}
DIAGNOSTIC = {"name": "client.muted", "triggerTime": "2026-12-12T23:51:46Z"}
ANALYTICS = {"name": "UsageStatus", "triggerTime": "2026-12-12T23:51:46Z", "metrics": {}}


def mixed_lines(seed=11):
    """The corpus' intervals, in envelopes {"callId":K,"kind":..,"record":{..}}, with records of
    the other kinds, a few bad lines and intervals holding a member of a newer client."""
    rnd = random.Random(seed)
    lines = []
    for line in corpus.lines(seed)[0]:
        if not line.strip():
            lines.append(line)
            continue
        envelope = json.loads(line)
        record = envelope["interval"]
        if rnd.random() < 0.1:
            record["newClientMember"] = {"x": [1, 2]}
        key = json.dumps(envelope["callId"])
        lines.append(f'{{"callId":{key},"kind":"interval","record":{json.dumps(record)}}}')
        if rnd.random() < 0.3:
            kind, other = rnd.choice([("error", ERROR), ("diagnostic", DIAGNOSTIC),
                                      ("analytics", ANALYTICS)])
            lines.append(f'{{"callId":{key},"kind":"{kind}","record":{json.dumps(other)}}}')
        if rnd.random() < 0.03:
            lines.append(rnd.choice([
                '{"callId":"c-bad","kind":"interval","record":{"intervalNumber":"7"}}',
                '{"callId":"c-bad","kind":"interval","record":{"durationMs":5}}',
                '{"callId":"c-bad","kind":"interval"',
            ]))
    return lines


@pytest.fixture(scope="module")
def lines():
    return mixed_lines()


@pytest.fixture(scope="module")
def tool_fold(tool_process, lines, tmp_path_factory):
    path = tmp_path_factory.mktemp("uploads") / "uploads.jsonl"
    path.write_text("\n".join(lines) + "\n")
    status, out, err = tool_process("fold", *MIXED_ARGS, path)
    return path, status, out.splitlines(), err.splitlines()


def test_the_corpus_holds_every_kind_and_bad_lines(lines):
    text = "\n".join(lines)
    for kind in ("interval", "error", "diagnostic", "analytics"):
        assert f'"kind":"{kind}"' in text
    assert '"c-bad"' in text and "newClientMember" in text


def test_fold_lines_reports_and_counts_as_the_tool_does(lines, tool_fold):
    path, status, out, err = tool_fold
    assert status == 2
    read = metricstypes.fold_lines(lines, exact=True, keep_going=True, name=str(path), **MIXED)
    assert read.lines == out
    assert read.reports == [line for line in err if line.startswith(f"{path}:")]
    assert read.bad == len(read.reports) > 0
    summary = [line for line in err if not line.startswith(f"{path}:")]
    assert f"metricstypes-tool: {read.not_selected} lines not selected" in summary
    assert f"metricstypes-tool: {read.repeats} repeated intervals dropped" in summary
    assert (f"metricstypes-tool: {read.bad} bad lines skipped, {read.good} intervals folded"
            in summary)
    skipped = " ".join(f"{member} ({count})" for member, count in sorted(read.skipped.items()))
    assert f"metricstypes-tool: unknown members skipped: {skipped}" in summary
    assert read.skipped == {"/record/newClientMember": text_count(lines, "newClientMember")}
    assert read.good + read.bad + read.empty + read.not_selected == len(lines)
    # Every number of jobs reads alike.
    again = metricstypes.fold_lines(lines, exact=True, keep_going=True, name=str(path), jobs=1,
                                    **MIXED)
    assert (again.lines, again.reports, again.repeats) == (read.lines, read.reports, read.repeats)


def text_count(lines, text):
    return sum(text in line for line in lines)


def test_no_other_kind_folds(lines):
    intervals = [line for line in lines if '"kind":"interval"' in line or not line.strip()]
    alone = metricstypes.fold_lines(intervals, exact=True, keep_going=True, **MIXED)
    read = metricstypes.fold_lines(lines, exact=True, keep_going=True, **MIXED)
    assert read.lines == alone.lines
    assert read.not_selected == len(lines) - len(intervals)
    # Without the selection, each record of another kind is a bad line.
    unselected = dict(MIXED, where=None)
    everything = metricstypes.fold_lines(lines, exact=True, keep_going=True, **unselected)
    assert everything.lines == alone.lines
    assert everything.bad == read.bad + read.not_selected


def test_add_lines_counts_as_fold_lines(lines):
    ungrouped = dict(MIXED, group_by=None)
    read = metricstypes.fold_lines(lines, exact=True, keep_going=True, **ungrouped)
    fold = metricstypes.IntervalFold()
    added = fold.add_lines(lines, keep_going=True, record="/record", ignore_unknown=True,
                           where="/kind=interval")
    assert added.lines is None
    assert (added.reports, added.good, added.bad, added.empty, added.not_selected,
            added.repeats, added.skipped) == (read.reports, read.good, read.bad, read.empty,
                                              read.not_selected, read.repeats, read.skipped)
    assert fold.total() == read.lines[0]
    # Without keep_going the first bad line raises, and the fold is left as it was.
    before = fold.to_json()
    with pytest.raises(metricstypes.DecodeError):
        fold.add_lines(lines, record="/record", ignore_unknown=True, where="/kind=interval")
    assert fold.to_json() == before


KINDS = {"interval": "interval", "error": "error", "diagnostic": "diagnostic",
         "analytics": "analytics"}


def test_check_lines_splits_lines_as_check_good_and_bad_do(lines, tool_fold, tool_process,
                                                           tmp_path):
    path = tool_fold[0]
    good, bad = tmp_path / "good.jsonl", tmp_path / "bad.jsonl"
    status, out, err = tool_process(
        "check", "--type-at", "/kind", "--type", ",".join(f"{k}={t}" for k, t in KINDS.items()),
        "--record", "/record", "--ignore-unknown", "--good", good, "--bad", bad, path)
    assert status == 1
    encoded = [line.encode() for line in lines]
    read = metricstypes.check_lines(encoded, type_at="/kind", types=KINDS, record="/record",
                                    ignore_unknown=True, name=str(path))
    # The objects given, unchanged, split as the tool writes them.
    assert all(type(line) is bytes for line in read.lines + read.bad_lines)
    assert b"".join(line + b"\n" for line in read.lines) == good.read_bytes()
    assert b"".join(line + b"\n" for line in read.bad_lines) == bad.read_bytes()
    assert read.reports == [line for line in err.splitlines() if line.startswith(f"{path}:")]
    assert out == f"good={read.good} bad={read.bad} empty={read.empty}\n"
    assert (len(read.lines), len(read.bad_lines)) == (read.good, read.bad)
    skipped = " ".join(f"{member} ({count})" for member, count in sorted(read.skipped.items()))
    assert f"metricstypes-tool: unknown members skipped: {skipped}" in err.splitlines()
    assert read.skipped["/record/newClientMember"] == text_count(lines, "newClientMember")
    # One type with a selection: the other kinds are neither good nor bad.
    intervals = metricstypes.check_lines(lines, type="interval", record="/record",
                                         ignore_unknown=True, where="/kind=interval")
    assert [line.encode() for line in intervals.bad_lines] == read.bad_lines
    assert intervals.lines == [line for line in lines
                               if '"kind":"interval"' in line and line.encode() in read.lines]
    assert intervals.not_selected == read.good - len(intervals.lines)


@pytest.mark.parametrize("settings, error", [
    ({}, ValueError),
    ({"type": "interval", "type_at": "/kind", "types": KINDS}, ValueError),
    ({"type_at": "/kind"}, ValueError),
    ({"type": "interval", "types": KINDS}, ValueError),
    ({"type": "event"}, ValueError),
    ({"type_at": "kind", "types": KINDS}, ValueError),
    ({"type_at": "/kind", "types": {"interval": "event"}}, ValueError),
])
def test_check_lines_refuses_settings_that_name_no_type(settings, error):
    with pytest.raises(error):
        metricstypes.check_lines(['{"intervalNumber":1}'], **settings)


def test_check_lines_keeps_bad_bytes_as_given():
    given = [b'{"intervalNumber":1}', b'{"intervalNumber":2,"x":"\xff"}', "", '{"durationMs":1}']
    read = metricstypes.check_lines(given, type="interval", jobs=2)
    assert read.lines == [given[0], given[3]]
    assert read.bad_lines == [given[1]] and read.bad_lines[0] is given[1]
    assert (read.good, read.bad, read.empty) == (2, 1, 1)
    assert read.reports[0].startswith("-:2: ")


@pytest.mark.parametrize("where, error", [
    ("kind=interval", ValueError),
    ("/kind={}", ValueError),
    (["/kind=interval", 3], TypeError),
])
def test_bad_conditions_are_refused(where, error):
    with pytest.raises(error):
        metricstypes.fold_lines([], where=where)


def test_parts_skipping_what_earlier_parts_hold_combine_to_the_single_pass(lines, tool_process,
                                                                          tmp_path):
    rnd = random.Random(5)
    parts = [[], [], []]
    for line in lines:
        parts[rnd.randrange(3)].append(line)
    for _ in range(10):  # retried in another part
        rnd.choice(parts).append(rnd.choice(lines))
    single = metricstypes.fold_lines([line for part in parts for line in part], exact=True,
                                     keep_going=True, **MIXED)
    held, states = [], []
    for index, part in enumerate(parts):
        state = metricstypes.fold_lines(part, exact=True, emit="state", skip_held=held,
                                        keep_going=True, **MIXED)
        path = tmp_path / f"state-{index}.jsonl"
        path.write_text("".join(line + "\n" for line in state.lines))
        states.append(path)
        held += metricstypes.fold_lines(part, exact=True, emit="numbers", keep_going=True,
                                        **MIXED).lines
    status, out, err = tool_process("combine", *states)
    assert status == 0, err
    assert out.splitlines() == single.lines


@pytest.mark.parametrize("settings", [
    {"emit": "numbers"},
    {"skip_held": []},
    {"emit": "x"},
    {"exact": True, "group_by": "/k", "skip_held": ['{"numbers":[[1,1]]}']},  # grouped otherwise
])
def test_states_numbers_and_skipping_need_the_exact_fold(settings):
    with pytest.raises(ValueError):
        metricstypes.fold_lines([], **settings)


dask_bag = pytest.importorskip("dask.bag")
import metricstypes.dask  # noqa: E402 (only once Dask is known to be there)


def test_dask_reports_and_counts_as_the_tool_does(lines, tool_fold):
    path, _, out, err = tool_fold
    expected = metricstypes.fold_lines(lines, exact=True, keep_going=True, name=str(path),
                                       **MIXED)
    for blocksize in (4096, 1 << 30):
        read = metricstypes.dask.fold(path, blocksize=blocksize, keep_going=True, **MIXED)
        assert read.lines == out
        assert (read.reports, read.good, read.bad, read.empty, read.not_selected, read.repeats,
                read.skipped) == (expected.reports, expected.good, expected.bad, expected.empty,
                                  expected.not_selected, expected.repeats, expected.skipped)
    # As a bag by key: the reports a bag in input order, the counts delayed.
    folded = metricstypes.dask.fold_bag(path, blocksize=4096, keep_going=True, npartitions=3,
                                        **MIXED)
    assert sorted(folded.lines.compute()) == sorted(out)
    assert folded.reports.compute() == expected.reports
    assert folded.counts.compute() == {
        "good": expected.good, "bad": expected.bad, "empty": expected.empty,
        "not_selected": expected.not_selected, "repeats": expected.repeats,
        "skipped": expected.skipped}
    bag = dask_bag.from_sequence(lines, npartitions=7)
    read = metricstypes.dask.fold(bag, keep_going=True, **MIXED)
    assert read.lines == out
    assert (read.bad, read.not_selected, read.repeats) == (expected.bad, expected.not_selected,
                                                          expected.repeats)
    with pytest.raises(metricstypes.DecodeError, match=rf"^{path}:\d+: "):
        metricstypes.dask.fold(path, **MIXED)


@pytest.mark.parametrize("emit, skip", [("state", False), ("numbers", False), ("total", True),
                                        ("state", True)])
def test_dask_emits_and_skips_held_as_fold_lines_does(lines, tool_fold, emit, skip):
    path = tool_fold[0]
    half = len(lines) // 2
    held = metricstypes.fold_lines(lines[:half], exact=True, emit="numbers", keep_going=True,
                                   **MIXED).lines if skip else None
    expected = metricstypes.fold_lines(lines, exact=True, keep_going=True, name=str(path),
                                       emit=emit, skip_held=held, **MIXED)
    assert any(line.startswith('{"key":') for line in expected.lines)
    read = metricstypes.dask.fold(path, blocksize=4096, keep_going=True, emit=emit,
                                  skip_held=held, **MIXED)
    assert read.lines == expected.lines
    assert (read.reports, read.good, read.bad, read.not_selected, read.repeats) == (
        expected.reports, expected.good, expected.bad, expected.not_selected, expected.repeats)
    bag = metricstypes.dask.fold_bag(dask_bag.from_sequence(lines, npartitions=5), emit=emit,
                                     skip_held=held, npartitions=3, keep_going=True, **MIXED)
    assert sorted(bag.lines.compute()) == sorted(expected.lines)
    assert bag.counts.compute()["repeats"] == expected.repeats


def test_the_backend_recipe_runs_as_the_docs_write_it(lines, tmp_path, tool_process):
    # The tool's page's recipe, run on the corpus split in two days, the second holding retried
    # copies of some of the first day's intervals.
    recipe = fenced_block("docs/tool.md", "## A backend recipe", "sh")
    rnd = random.Random(5)
    half = len(lines) // 2
    retried = [line for line in rnd.sample(lines[:half], 20) if '"kind":"interval"' in line]
    assert retried
    days = [lines[:half], lines[half:] + retried]
    for number, day in enumerate(days, 1):
        (tmp_path / f"day-{number}.jsonl").write_text("\n".join(day) + "\n")
    (tmp_path / "uploads.jsonl").write_text("\n".join(days[0] + days[1]) + "\n")

    env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    env["PATH"] = os.path.dirname(os.environ["METRICSTYPES_TOOL"]) + os.pathsep + env["PATH"]
    done = subprocess.run(["bash", "-c", recipe], cwd=tmp_path, env=env, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr  # the last step compares the two ways' totals

    totals = (tmp_path / "totals.jsonl").read_text().splitlines()
    assert totals == metricstypes.fold_lines(days[0] + days[1], exact=True, keep_going=True,
                                             **MIXED).lines
    clean = (tmp_path / "clean.jsonl").read_text().splitlines()
    rejects = (tmp_path / "rejects.jsonl").read_text().splitlines()
    assert rejects and all('"c-bad"' in line for line in rejects)
    assert sorted(clean + rejects) == sorted(line for line in days[0] + days[1] if line.strip())
