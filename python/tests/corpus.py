"""A corpus of interval lines for the tests, built as JSON in Python: calls whose keys are of
every JSON kind, their intervals in envelopes {"callId": K, "seq": N, "interval": {..}},
interleaved and shuffled, some lines repeated (copies, and other intervals with a number already
sent), empty lines among them."""

import json
import random
import re

import metricstypes

# The sessions of each array and the streams of each session, by their record types.
SESSION_ARRAYS = {
    "transmitAudioSessions": ("MQEIntervalSessionTransmitAudio", "MQEIntervalStreamTransmitAudio"),
    "transmitVideoSessions": ("MQEIntervalSessionTransmitVideo", "MQEIntervalStreamTransmitVideo"),
    "receiveAudioSessions": ("MQEIntervalSessionReceiveAudio", "MQEIntervalStreamReceiveAudio"),
    "receiveVideoSessions": ("MQEIntervalSessionReceiveVideo", "MQEIntervalStreamReceiveVideo"),
}
STRINGS = ["opus/48000/2", "VP8/90000", "H264 \"high\"", "back\\slash", "Ünïcödé ✓"]
DOUBLES = [0.25, 3.0, 1e300, -2.5, "NaN", "Infinity"]  # as the JSON form writes them

# The key of each call as written in its lines, and the key's JSON text in the tool's output.
# "c\u002d1" is the same key as "c-1": keys are compared after unescaping.
KEYS = [
    ('"c-1"', '"c-1"'), ('"c\\u002d1"', '"c-1"'), ('"c\\"2"', '"c\\"2"'), ('"ü-3"', '"ü-3"'),
    ("17", "17"), ("-4.5", "-4.5"), ("true", "true"), ("null", "null"),
]


def _filled(default, rnd):
    """A record like `default` (a decoded default record) with every field set anew."""
    record = {}
    for name, value in default.items():
        if name in ("key", "keep1"):  # the keys of sessions and streams: few, so that they merge
            record[name] = rnd.randrange(1, 3)
        elif isinstance(value, dict):
            record[name] = _filled(value, rnd)
        elif isinstance(value, list):  # a union: a few small numbers
            record[name] = [rnd.randrange(90, 100) for _ in range(rnd.randrange(4))]
        elif isinstance(value, str):
            record[name] = rnd.choice(STRINGS)
        elif value is None:  # an optional: absent, or a value of its kind
            record[name] = None if rnd.random() < 0.3 else (
                rnd.choice(DOUBLES) if name == "optMax2" else rnd.randrange(1000))
        else:
            record[name] = rnd.randrange(256)
    return record


def interval(number, rnd):
    record = {"intervalNumber": number, "startTimeMs": 60_000 * number,
              "durationMs": rnd.randrange(59_000, 61_000)}
    for array, (session_type, stream_type) in SESSION_ARRAYS.items():
        sessions = []
        for _ in range(rnd.randrange(3)):
            session = _filled(metricstypes.decode(session_type, "{}"), rnd)
            session["streams"] = [_filled(metricstypes.decode(stream_type, "{}"), rnd)
                                  for _ in range(rnd.randrange(3))]
            if array == "receiveVideoSessions":
                for stream in session["streams"]:  # the one optional bool
                    stream["optMax1"] = rnd.choice([None, True, False])
            sessions.append(session)
        record[array] = sessions
    return record


def envelope(key, seq, record):
    return f'{{"callId":{key},"seq":{seq},"interval":{json.dumps(record, ensure_ascii=False)}}}'


def lines(seed=7, intervals_per_call=12):
    """The corpus' lines (str, no line end), and each line's group: the key's output text, or
    None for an empty line."""
    rnd = random.Random(seed)
    calls = []
    for key, output_key in KEYS:
        for number in range(1, intervals_per_call + 1):
            calls.append((key, output_key, number, interval(number, rnd)))
    rnd.shuffle(calls)
    corpus = []
    for seq, (key, output_key, number, record) in enumerate(calls):
        corpus.append((envelope(key, seq, record), output_key))
        if rnd.random() < 0.15:  # sent again later: a copy, or another interval with its number
            again = record if rnd.random() < 0.5 else interval(number, rnd)
            corpus.insert(rnd.randrange(len(corpus) + 1), (envelope(key, seq, again), output_key))
        if rnd.random() < 0.05:
            corpus.append((rnd.choice(["", "  \t", "\r"]), None))
    return [line for line, _ in corpus], [group for _, group in corpus]


def without_record_path(line):
    """`line` with its interval's members at the root beside callId, as a line read without a
    record path holds them: {"callId": K, "intervalNumber": N, ..}. Empty lines stay as they are."""
    if not line.strip():
        return line
    return re.sub(r',"seq":\d+,"interval":\{', ",", line, count=1)[:-1]
