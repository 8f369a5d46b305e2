"""metricstypes.frames: the exact fold's tables as DataFrames, against the tool's CSV and the
intervals themselves."""

import io
import json
import math

import numpy
import pandas
import pytest

import corpus
import metricstypes
from doc_blocks import fenced_block

GROUPED = {"group_by": "/callId", "record": "/interval"}


@pytest.fixture(scope="module")
def lines():
    return corpus.lines()[0]


def same(value, text):
    """Whether a DataFrame's cell holds what the CSV cell `text` says."""
    if isinstance(value, list):
        return value == json.loads(text)
    if value is None or (isinstance(value, float) and math.isnan(value) and text == ""):
        return text == ""
    if isinstance(value, (bool, numpy.bool_)):
        return text == ("true" if value else "false")
    if isinstance(value, str):
        return value == text
    if isinstance(value, float) and math.isnan(value):
        return text == "NaN"
    return float(value) == float(text) if isinstance(value, float) else value == int(text)


@pytest.mark.parametrize("table", ["calls", "sessions", "streams"])
def test_frames_hold_the_tools_csv(tmp_path, tool, lines, table):
    path = tmp_path / "fleet.jsonl"
    path.write_text("".join(line + "\n" for line in lines), encoding="utf-8")
    csv = tool("fold", "--exact", "--group-by", "/callId", "--record", "/interval",
               "--emit", "csv", "--table", table, path)
    read = pandas.read_csv(io.BytesIO(csv), dtype=str, keep_default_na=False)
    frame = getattr(metricstypes.frames(lines, **GROUPED), table)
    assert list(frame.columns) == list(read.columns)
    assert len(frame) == len(read) > 0
    for column in frame.columns:
        for row, (value, text) in enumerate(zip(frame[column], read[column])):
            assert same(value, text), (column, row, value, text)


def first_copies(lines):
    """Each call's intervals as the exact fold keeps them: the first line of each number."""
    calls = {}
    for line in lines:
        if not line.strip():
            continue
        envelope = json.loads(line)
        key = envelope["callId"]
        call = key if isinstance(key, str) else json.dumps(key)
        calls.setdefault(call, {}).setdefault(envelope["interval"]["intervalNumber"],
                                              envelope["interval"])
    return calls


def test_exact_means_are_sum_over_count_of_the_intervals(lines):
    sessions = metricstypes.frames(lines, **GROUPED).sessions
    checked = 0
    for call, intervals in first_copies(lines).items():
        for media in corpus.SESSION_ARRAYS:
            records = {}
            for interval in intervals.values():
                for session in interval[media]:
                    records.setdefault(session["summary"]["common"]["key"], []).append(session)
            for key, held in records.items():
                row = sessions[(sessions["call"] == call) & (sessions["media"] == media) &
                               (sessions["session"] == key)]
                assert len(row) == 1, (call, media, key)
                assert row["intervals"].iloc[0] == len(held)
                values = [session["summary"]["mean1"] for session in held]
                assert row["summary.mean1.exact"].iloc[0] == sum(values) / len(values)
                checked += 1
    assert checked == len(sessions) > 0


def test_frames_of_folds_are_those_of_their_lines(lines):
    folds = {}
    for key in ["c-1", "ü-3"]:
        folds[key] = metricstypes.IntervalFold()
        folds[key].add_lines([line for line in lines if f'"callId":"{key}"' in line],
                             record="/interval")
    grouped = metricstypes.frames([line for line in lines if '"callId":"c-1"' in line or
                                   '"callId":"ü-3"' in line], **GROUPED)
    of_folds = metricstypes.frames(folds)
    for table in metricstypes.Frames._fields:
        frame = getattr(grouped, table)
        order = frame["call"].drop_duplicates().tolist()
        assert sorted(order) == sorted(folds)
        expected = pandas.concat([frame[frame["call"] == key] for key in sorted(order, key=list(
            folds).index)], ignore_index=True)
        pandas.testing.assert_frame_equal(getattr(of_folds, table), expected)

    one = metricstypes.frames(folds["c-1"])
    assert one.calls["call"].tolist() == [None]
    assert one.calls["intervals"].tolist() == [folds["c-1"].count]
    assert all(isinstance(values, list) for values in one.streams["common.union1"])
    with pytest.raises(ValueError):
        metricstypes.frames(folds["c-1"], group_by="/callId")
    for bad in [{"c-1": None}, {"c-1": "fold"}, {1: folds["c-1"]}]:
        with pytest.raises(TypeError):
            metricstypes.frames(bad)


def test_the_pandas_recipe_runs_as_the_docs_write_it(tmp_path, monkeypatch, lines):
    recipe = fenced_block("docs/python.md", "## A fleet in pandas", "python")
    (tmp_path / "fleet.jsonl").write_text("".join(line + "\n" for line in lines),
                                          encoding="utf-8")
    monkeypatch.chdir(tmp_path)
    names = {}
    exec(recipe, names)
    assert len(names["jitter"]) == len(first_copies(lines))
