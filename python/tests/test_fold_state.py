"""Fold states from outside the process: a state whose counts no intervals can bring is refused
however it arrives (from_json, unpickling), and states that are valid never make add, combine or
total fail otherwise than by a ValueError that changes nothing."""

import json
import pickle
import struct

import pytest

from metricstypes import DecodeError, IntervalFold


def crowded_state(number, count, mean_sum):
    """A state of interval `number` alone whose one stream claims `count` records spread over the
    whole interval, their mean1 summing to `mean_sum`: as many as an interval can hold."""
    stream = {"main": {"count": count, "first": [number, 0, 0, 0],
                       "last": [number, 2**32 - 1, 2**32 - 1, 0],
                       "fields": {"key": 7, "common": {"mean1": str(mean_sum)}}}}
    session = {"main": {"count": 2**32, "first": [number, 0, 0, 0],
                        "last": [number, 2**32 - 1, 0, 0], "fields": {"streams": [stream]}}}
    return json.dumps({"numbers": [[number, number]],
                       "fields": {"intervalNumber": number, "receiveAudioSessions": [session]}})


def pickled_with_state(fold, state):
    """The pickle of `fold` with `state` in place of its own. Protocol 2 writes a str as "X", its
    length in four bytes, then its UTF-8 bytes."""
    own = fold.to_json().encode()
    text = state.encode()
    pickled = pickle.dumps(fold, protocol=2)
    assert pickle.loads(pickled) == fold
    return pickled.replace(b"X" + struct.pack("<I", len(own)) + own,
                           b"X" + struct.pack("<I", len(text)) + text)


def test_a_count_no_interval_can_bring_is_refused_by_from_json_and_unpickling():
    fold = IntervalFold()
    fold.add('{"intervalNumber":1,"receiveAudioSessions":[{},{}]}')  # two records of key 0
    state = fold.to_json()
    assert state.count('"count":2,') == 1
    forged = state.replace('"count":2,', '"count":18446744073709551615,')
    with pytest.raises(DecodeError) as raised:
        IntervalFold.from_json(forged)
    assert raised.value.path == "/fields/receiveAudioSessions/0/main/fields"

    with pytest.raises(DecodeError):
        pickle.loads(pickled_with_state(fold, forged))


def test_valid_states_that_would_wrap_a_count_are_refused_unchanged():
    full = IntervalFold.from_json(crowded_state(1, 2**64 - 1, 0))
    before = full.to_json()
    second = '{"intervalNumber":2,"receiveAudioSessions":[{"streams":[{"key":7}]}]}'
    genuine = IntervalFold()
    genuine.add(second)
    with pytest.raises(ValueError):
        full.combine(genuine)
    with pytest.raises(ValueError):
        full.add(second)
    with pytest.raises(ValueError):
        genuine.combine(full)
    assert full.to_json() == before and full.count == 1 and genuine.count == 1
    assert json.loads(full.total())["receiveAudioSessions"][0]["streams"][0]["key"] == 7


def test_sums_near_2_to_the_127_combine_exactly():
    largest = 2**63 - 1
    low = IntervalFold.from_json(crowded_state(1, 2**63, 2**63 * largest))
    high = pickle.loads(pickle.dumps(
        IntervalFold.from_json(crowded_state(2, 2**63 - 1, (2**63 - 1) * largest))))
    for into, other in ((low, high), (high, low)):
        fold = IntervalFold.from_json(into.to_json())
        fold.combine(other)
        total = json.loads(fold.total())
        assert total["receiveAudioSessions"][0]["streams"][0]["common"]["mean1"] == largest
