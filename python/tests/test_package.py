"""The package against the built tool and the library's rules: folds of lines, IntervalFold,
decoding, errors."""

import json
import math
import pickle
import threading

import pytest

import corpus
import metricstypes
from metricstypes import DecodeError


@pytest.fixture(scope="module")
def lines():
    return corpus.lines()[0]


@pytest.fixture(scope="module")
def bare(lines):
    """The corpus' intervals without their envelopes, empty lines kept."""
    return [json.dumps(json.loads(line)["interval"]) if line.strip() else line for line in lines]


def write_lines(path, lines):
    path.write_text("".join(line + "\n" for line in lines), encoding="utf-8")
    return path


def tool_lines(output):
    return output.decode("utf-8").splitlines()


GROUPED = {"group_by": "/callId", "record": "/interval"}
GROUPED_ARGS = ["--group-by", "/callId", "--record", "/interval"]


@pytest.mark.parametrize("options, args", [
    ({"exact": True, **GROUPED}, ["--exact", *GROUPED_ARGS]),
    (GROUPED, GROUPED_ARGS),
    ({"exact": True, "record": "/interval"}, ["--exact", "--record", "/interval"]),
    ({"ratio": 0.25, "record": "/interval"}, ["--ratio", "0.25", "--record", "/interval"]),
])
def test_fold_lines_writes_what_the_tool_writes(tmp_path, tool, lines, options, args):
    expected = tool_lines(tool("fold", *args, write_lines(tmp_path / "calls.jsonl", lines)))
    assert metricstypes.fold_lines(lines, **options) == expected
    assert metricstypes.fold_lines([line.encode() for line in lines], **options) == expected
    assert metricstypes.fold_lines((line + "\n" for line in lines), **options) == expected


def test_fold_lines_of_bare_intervals_writes_what_the_tool_writes(tmp_path, tool, bare):
    expected = tool_lines(tool("fold", write_lines(tmp_path / "bare.jsonl", bare)))
    assert metricstypes.fold_lines(bare) == expected
    assert metricstypes.fold_lines(line.encode() + b"\n" for line in bare) == expected


def test_the_corpus_groups_repeats_and_keys_written_two_ways(lines):
    folded = metricstypes.fold_lines(lines, exact=True, **GROUPED)
    assert len(folded) == len(corpus.KEYS) - 1
    assert all(json.loads(line)["intervals"] == 12 for line in folded)
    assert len(lines) > 12 * len(corpus.KEYS)


def test_unknown_members_are_bad_unless_ignored(tmp_path, tool):
    lines = ['{"intervalNumber":1,"fromANewerClient":{"x":[1,2]}}', '{"intervalNumber":2}']
    with pytest.raises(DecodeError) as raised:
        metricstypes.fold_lines(lines, exact=True)
    assert (raised.value.line, raised.value.path) == (1, "/fromANewerClient")
    ignored = metricstypes.fold_lines(lines, exact=True, ignore_unknown=True)
    assert ignored == tool_lines(tool("fold", "--exact", "--ignore-unknown",
                                      write_lines(tmp_path / "newer.jsonl", lines)))
    assert ignored == metricstypes.fold_lines([lines[0].split(",")[0] + "}", lines[1]], exact=True)


def test_no_line_folds_to_the_empty_total_or_no_group():
    empty, = metricstypes.fold_lines([])
    assert empty == metricstypes.IntervalFold().total()
    assert metricstypes.fold_lines(["", " \t\r"], group_by="/k") == []


def test_every_number_of_jobs_folds_and_fails_alike(lines, bare):
    many = lines * 40  # a few thousand lines: batches on every thread
    for options in ({"exact": True, **GROUPED}, GROUPED):
        expected = metricstypes.fold_lines(many, jobs=1, **options)
        for jobs in (2, 5):
            assert metricstypes.fold_lines(many, jobs=jobs, **options) == expected
    # The first bad line is raised, whatever the lines after it.
    bad = many[:3000] + ['{"callId":1,"interval":{"intervalNumber":-1}}'] + many[3000:] + ["{"]
    for jobs in (1, 3):
        with pytest.raises(DecodeError) as raised:
            metricstypes.fold_lines(bad, jobs=jobs, **GROUPED)
        assert (raised.value.line, raised.value.path) == (3001, "/interval/intervalNumber")
    folds = [metricstypes.IntervalFold() for _ in range(2)]
    assert folds[0].add_lines(bare * 3, jobs=1) == folds[1].add_lines(bare * 3, jobs=4) == 12
    assert folds[0] == folds[1]


def test_bad_settings_are_value_errors():
    for settings in ({"group_by": "callId"}, {"record": "interval"}, {"ratio": math.inf},
                     {"ratio": 0.5, "exact": True}, {"jobs": 0}):
        with pytest.raises(ValueError):
            metricstypes.fold_lines([], **settings)


def test_states_pickled_and_as_json_combine_to_the_tools_total(tmp_path, tool, bare):
    path = write_lines(tmp_path / "bare.jsonl", bare)
    total, = tool_lines(tool("fold", "--exact", path))
    # The first copy of each interval number, which the tool keeps.
    first_copies = list({json.loads(line)["intervalNumber"]: line
                         for line in reversed(bare) if line.strip()}.values())
    # Each part folds in a process of its own in a distributed fold; here they travel as pickles
    # and as JSON, then combine in another order.
    parts = [metricstypes.IntervalFold() for _ in range(3)]
    for index, line in enumerate(first_copies):
        parts[index % 3].add(line)
    combined = metricstypes.IntervalFold()
    combined.combine(pickle.loads(pickle.dumps(parts[2])))
    combined.combine(metricstypes.IntervalFold.from_json(parts[0].to_json()))
    combined.combine(metricstypes.IntervalFold.from_json(parts[1].to_json().encode()))
    assert combined.count == len(first_copies) == 12
    assert combined.total() == total
    # The tool's state is the same state.
    state, = tool_lines(tool("fold", "--exact", "--emit", "state", path))
    assert metricstypes.IntervalFold.from_json(state) == combined
    assert combined != parts[0]


def test_interval_fold_add_and_combine_keep_the_rules():
    fold = metricstypes.IntervalFold()
    assert fold.add('{"intervalNumber":1,"durationMs":5}')
    assert not fold.add(b'{"intervalNumber":1,"durationMs":7}')  # a repeat is dropped
    assert fold.add_lines(['{"intervalNumber":2,"durationMs":1}', "", '{"intervalNumber":1}']) == 1
    assert fold.count == 2 and json.loads(fold.total())["durationMs"] == 6
    other = metricstypes.IntervalFold()
    other.add('{"intervalNumber":2}')
    with pytest.raises(ValueError):
        fold.combine(other)
    assert fold.count == 2
    with pytest.raises(DecodeError) as raised:
        fold.add_lines(['{"intervalNumber":3}', '{"intervalNumber":"4"}'])
    assert raised.value.line == 2
    assert fold.count == 2  # a bad line leaves the fold as it was
    assert repr(fold) == "IntervalFold(count=2)"


@pytest.mark.parametrize("text, settings, message", [
    ('{"durationMs":5}', {}, "no intervalNumber"),
    ("{}", {}, "no member of an interval"),
    ('{"newClientMember":1}', {"ignore_unknown": True}, "no member of an interval"),
])
def test_interval_fold_add_reads_an_interval_as_the_exact_fold_does(text, settings, message):
    fold = metricstypes.IntervalFold()
    fold.add('{"intervalNumber":1}')
    for add in (lambda: fold.add(text, **settings), lambda: fold.add_lines([text], **settings)):
        with pytest.raises(DecodeError, match=message):
            add()
    assert fold.count == 1


def test_interval_fold_in_use_by_another_thread_is_refused():
    fold = metricstypes.IntervalFold()
    started, release = threading.Event(), threading.Event()

    def lines():  # the fold is busy while its batches are read
        started.set()
        release.wait()
        yield '{"intervalNumber":1}'

    worker = threading.Thread(target=fold.add_lines, args=(lines(),))
    worker.start()
    started.wait()
    try:
        with pytest.raises(RuntimeError):
            fold.count
    finally:
        release.set()
        worker.join()
    assert fold.count == 1


@pytest.mark.parametrize("type_name, text, path, offset", [
    ("interval", '{"intervalNumber":-1}', "/intervalNumber", 18),
    ("interval", '{"receiveAudioSessions":[{"summary":{"add1":1.5}}]}',
     "/receiveAudioSessions/0/summary/add1", 44),
    ("interval", '{"intervalNumber":1} x', "", 21),
    ("error", '{"category":"nope"}', "/category", 12),
    ("analytics", '{"metrics":{"bogus":{"int":1}}}', "/metrics/bogus", 12),
    ("MetricValue", '{"list":[{"int":1},{"uint":-1}]}', "/list/1/uint", 27),
    ("state", '{"numbers":[[2,1]]}', "/numbers/0", 12),
])
def test_decode_errors_name_path_and_offset(type_name, text, path, offset):
    for check in (metricstypes.decode, metricstypes.check):
        with pytest.raises(DecodeError) as raised:
            check(type_name, text)
        assert (raised.value.path, raised.value.offset) == (path, offset)
        assert str(raised.value).startswith(f"{path}: ") and str(raised.value).endswith(
            f"(byte {offset})")
        assert raised.value.line is None


def test_bad_lines_are_named_by_their_number():
    lines = ['{"intervalNumber":1}', "", '{"intervalNumber":2,"durationMs":"x"}']
    with pytest.raises(DecodeError) as raised:
        metricstypes.fold_lines(lines)
    error = raised.value
    assert (error.line, error.path, error.offset) == (3, "/durationMs", 33)
    assert str(error) == "3: /durationMs: expected an integer (byte 33)"
    with pytest.raises(DecodeError, match='^2: /interval: '):
        metricstypes.fold_lines(['{"k":1,"interval":{"intervalNumber":1}}', '{"k":1}'],
                                group_by="/k", record="/interval")


HOSTILE_LINES = {
    "not UTF-8": b'{"intervalNumber":1,"x":"\xff"}',
    "a lone surrogate, which no UTF-8 encodes": '{"intervalNumber":1,"x":"\udc80"}',
    "deeper than the decoder goes": b'{"intervalNumber":' + b"[" * 300 + b"]" * 300 + b"}",
    "over max_elements": b'{"receiveAudioSessions":[' + b",".join([b"{}"] * 100_001) + b"]}",
    "longer than the tool reads": b" " * ((64 << 20) + 1),
    "a NUL": b"\x00",
}


@pytest.mark.parametrize("line", HOSTILE_LINES.values(), ids=HOSTILE_LINES.keys())
def test_hostile_lines_are_decode_errors(line):
    with pytest.raises(DecodeError) as raised:
        metricstypes.fold_lines(["", line])
    assert raised.value.line == 2


def test_lines_are_str_or_bytes():
    for lines in ([1], [bytearray(b"{}")], b"{}", '{"intervalNumber":1}'):
        with pytest.raises(TypeError):
            metricstypes.fold_lines(lines)


MEDIA_RECORDS = [
    "MQEInterval", "MQEIntervalSessionCommon", "MQEIntervalSessionTransmit",
    "MQESrtpUnprotectErrorDetails", "MQEIntervalSessionReceive", "MQEIntervalStreamTransmitCommon",
    "MQEIntervalStreamTransmitAudio", "MQEIntervalStreamTransmitVideo",
    "MQEIntervalStreamReceiveCommon", "MQEIntervalStreamReceiveAudio",
    "MQEIntervalStreamReceiveVideo", "MQEIntervalSessionTransmitAudio",
    "MQEIntervalSessionTransmitVideo", "MQEIntervalSessionReceiveAudio",
    "MQEIntervalSessionReceiveVideo",
]


@pytest.mark.parametrize("type_name", MEDIA_RECORDS)
def test_media_records_decode_to_their_json_form(type_name):
    value = metricstypes.decode(type_name, "{}")
    assert isinstance(value, dict) and value
    # The values are the JSON form: written back, they decode to the same values.
    assert metricstypes.decode(type_name, json.dumps(value)) == value
    unknown = json.dumps({**value, "unknown": [1]})
    with pytest.raises(DecodeError, match="^/unknown: "):
        metricstypes.check(type_name, unknown)
    assert metricstypes.decode(type_name, unknown, ignore_unknown=True) == value


def test_interval_values_keep_their_types():
    line = corpus.envelope('"c"', 0, {
        "intervalNumber": 4294967295, "startTimeMs": -(2 ** 63), "durationMs": 2 ** 63 - 1,
        "transmitAudioSessions": [{"summary": {"optMax1": 2 ** 62 + 1, "optMax2": 3,
                                               "common": {"key": 255}}}],
        "transmitVideoSessions": [{"summary": {"optMax2": "NaN"}}, {"summary": {"optMax2": "-Infinity"}}],
        "receiveVideoSessions": [{"streams": [{"optMax1": True, "common": {"latest2": "ü\"\\"}}]}],
    })
    value = metricstypes.decode("interval", line, record="/interval")
    assert value["intervalNumber"] == 4294967295
    assert (value["startTimeMs"], value["durationMs"]) == (-(2 ** 63), 2 ** 63 - 1)
    summary = value["transmitAudioSessions"][0]["summary"]
    assert summary["optMax1"] == 2 ** 62 + 1 and summary["optMax3"] is None
    assert summary["optMax2"] == 3.0 and isinstance(summary["optMax2"], float)
    assert summary["common"]["key"] == 255 and summary["mean1"] == 0
    assert math.isnan(value["transmitVideoSessions"][0]["summary"]["optMax2"])
    assert value["transmitVideoSessions"][1]["summary"]["optMax2"] == -math.inf
    stream = value["receiveVideoSessions"][0]["streams"][0]
    assert stream["optMax1"] is True and stream["common"]["latest2"] == 'ü"\\'
    with pytest.raises(DecodeError, match="^/interval: "):
        metricstypes.decode("interval", '{"callId":"c"}', record="/interval")


def test_other_records_decode_to_their_json_form():
    error = {"category": "signaling", "name": "other", "severity": "non_fatal",
             "shownToUser": "no", "errorDescription": "ICE \"failed\"",
             "errorCode": 2 ** 63 - 1, "httpCode": None, "errorData": ["a", "ü"]}
    assert metricstypes.decode("ClientError", json.dumps(error)) == error
    assert metricstypes.decode("error", json.dumps(error)) == error
    # Severity and visibility outside their enumerations are integers, as the JSON form has them.
    outside = dict(error, severity=7, shownToUser=-3)
    assert metricstypes.decode("error", json.dumps(outside)) == outside

    event = metricstypes.decode("diagnostic", json.dumps(
        {"name": "client.muted", "reachable": True, "mediaType": None, "errors": [error],
         "reachabilityStatus": None, "time": "2026-12-12T23:51:46.123456789Z"}))
    assert event["errors"] == [error] and event["reachable"] is True
    assert event["time"] == "2026-12-12T23:51:46.123456789Z"
    assert metricstypes.decode("DiagnosticEvent", json.dumps(event)) == event

    metrics = {"in_call": {"seconds": 240}, "idle": {"doubles": [1, "NaN", "Infinity"]},
               "sum": {"map": {"a": {"list": [{"uint": 2 ** 64 - 1}, {"int": -(2 ** 63)},
                                              {"bool": False}, {"double": 0.1},
                                              {"strings": ["x"]}, {"ints": [-1]},
                                              {"string": "ü"}]}}}}
    analytics = metricstypes.decode("analytics", json.dumps(
        {"name": "UsageStatus", "triggerTime": "1969-12-31T23:59:59.999999995Z",
         "metrics": metrics}))
    assert analytics["triggerTime"] == "1969-12-31T23:59:59.999999995Z"
    doubles = analytics["metrics"]["idle"]["doubles"]
    assert doubles[0] == 1.0 and isinstance(doubles[0], float)
    assert math.isnan(doubles[1]) and doubles[2] == math.inf
    assert analytics["metrics"]["sum"] == metrics["sum"]
    assert analytics["metrics"]["in_call"] == {"seconds": 240}
    for name in ("MetricValue",):
        assert metricstypes.decode(name, json.dumps(metrics["sum"])) == metrics["sum"]


def test_fold_states_decode_with_their_doubles_as_floats():
    fold = metricstypes.IntervalFold()
    fold.add_lines(json.dumps({"intervalNumber": n, "transmitAudioSessions": [
        {"summary": {"optMax2": value}}]}) for n, value in enumerate(["NaN", 2, 0.5], start=1))
    state = metricstypes.decode("state", fold.to_json())
    assert repr(state) == repr(metricstypes.decode("IntervalFold", fold.to_json()))  # NaN != NaN
    assert state["numbers"] == [[1, 3]]
    kept = state["fields"]["transmitAudioSessions"][0]["main"]["fields"]["summary"]["optMax2"]
    assert math.isnan(kept["first"]) and kept["best"] == 2.0 and isinstance(kept["best"], float)


def test_strict_decode_wants_every_member():
    for check in (metricstypes.decode, metricstypes.check):
        with pytest.raises(DecodeError, match="startTimeMs"):
            check("interval", '{"intervalNumber":1}', strict=True)
    whole = json.dumps(metricstypes.decode("interval", "{}"))
    assert metricstypes.decode("interval", whole, strict=True)["intervalNumber"] == 0


def test_unknown_type_names_are_value_errors():
    with pytest.raises(ValueError, match="MQEInterval \\(interval\\)"):
        metricstypes.decode("Interval", "{}")


# One element limit by default, DEFAULT_MAX_ELEMENTS, for every entry point that reads text.

LIMIT = metricstypes.DEFAULT_MAX_ELEMENTS
# A session, its stream and LIMIT union values, which a fold keeps.
WIDE_INTERVAL = json.dumps({"intervalNumber": 1, "receiveAudioSessions": [
    {"streams": [{"common": {"union1": list(range(LIMIT))}}]}]}).encode()

READ_TEXT = {
    "fold_lines": lambda text, **limit: metricstypes.fold_lines([text], **limit),
    "IntervalFold.add": lambda text, **limit: metricstypes.IntervalFold().add(text, **limit),
    "IntervalFold.add_lines":
        lambda text, **limit: metricstypes.IntervalFold().add_lines([text], **limit),
    "decode": lambda text, **limit: metricstypes.decode("interval", text, **limit),
    "check": lambda text, **limit: metricstypes.check("interval", text, **limit),
}


@pytest.mark.parametrize("read", READ_TEXT.values(), ids=READ_TEXT.keys())
def test_every_entry_point_limits_elements_by_default(read):
    with pytest.raises(DecodeError, match=f"more than {LIMIT} array elements"):
        read(WIDE_INTERVAL)
    read(WIDE_INTERVAL, max_elements=LIMIT + 2)


def test_a_state_reads_back_under_the_limit_its_intervals_were_read_with():
    # A state counts only its records written short, so its union values do not count.
    wide = metricstypes.IntervalFold()
    assert wide.add(WIDE_INTERVAL, max_elements=LIMIT + 2)
    assert metricstypes.IntervalFold.from_json(wide.to_json()) == wide
    assert pickle.loads(pickle.dumps(wide)) == wide


# Envelopes are read whole, with or without a record path: the record is read and checked, and a
# line that is not JSON throughout, or repeats its record or key member, is a bad line.

UNWRAPPED = {"group_by": "/callId"}
BAD_ENVELOPES = [  # settings, a bad line, and the path and offset of its fault
    (GROUPED, '{"callId":"c","interval":{"intervalNumber":-1}}', "/interval/intervalNumber", 43),
    (GROUPED, '{"callId":"c","x":tru,"interval":{}}', "/x", 18),
    (GROUPED, '{"callId":"c","x":[1 2],"interval":{}}', "/x", 21),
    (GROUPED, '{"callId":"c","interval":{},"\\u0069nterval":{}}', "/interval", 28),
    (UNWRAPPED, '{"callId":"c","intervalNumber":-1,"bogus":[1]}', "/intervalNumber", 31),
    (UNWRAPPED, '{"callId":"c","bogus":[1]}', "/bogus", 14),
    (UNWRAPPED, '{"callId":"\\q","intervalNumber":9}', "/callId", 10),
    (UNWRAPPED, '{"callId":"c","intervalNumber":9,"callId":"d"}', "/callId", 33),
]


@pytest.mark.parametrize("exact", [True, False])
def test_lines_without_a_record_path_fold_as_their_envelopes_do(tmp_path, tool, lines, exact):
    unwrapped = [corpus.without_record_path(line) for line in lines]
    expected = metricstypes.fold_lines(lines, exact=exact, **GROUPED)
    assert metricstypes.fold_lines(unwrapped, exact=exact, **UNWRAPPED) == expected
    assert tool_lines(tool("fold", *(["--exact"] if exact else []), "--group-by", "/callId",
                           write_lines(tmp_path / "unwrapped.jsonl", unwrapped))) == expected
    intervals = [json.loads(line)["intervals"] for line in expected]
    if exact:  # each call's 12 intervals, repeats dropped
        assert intervals == [12] * len(expected)
    else:
        assert sum(intervals) == sum(1 for line in lines if line.strip())


@pytest.mark.parametrize("settings, bad, path, offset", BAD_ENVELOPES)
def test_bad_envelopes_are_bad_lines(lines, settings, bad, path, offset):
    good = lines[:5] if "record" in settings else map(corpus.without_record_path, lines[:5])
    with pytest.raises(DecodeError) as raised:
        metricstypes.fold_lines([*good, bad], exact=True, **settings)
    assert (raised.value.line, raised.value.path, raised.value.offset) == (6, path, offset)
