"""metricstypes.dask.fold against fold_lines: over files split in blocks and over bags, on Dask's
local scheduler and on a cluster of two worker processes."""

import json
import os
import random
import socket
import subprocess
import sys
import zlib
from pathlib import Path

import pytest

import corpus
import metricstypes

dask = pytest.importorskip("dask")
dask_bag = pytest.importorskip("dask.bag")
distributed = pytest.importorskip("distributed")
import metricstypes.dask  # noqa: E402 (only once Dask is known to be there)

GROUPED = {"group_by": "/callId", "record": "/interval"}


@pytest.fixture(scope="module")
def lines():
    return corpus.lines()[0]


@pytest.fixture(scope="module")
def files(lines, tmp_path_factory):
    """The corpus in three files, the last without a final line end."""
    folder = tmp_path_factory.mktemp("corpus")
    paths = [folder / f"calls-{index}.jsonl" for index in range(3)]
    third = len(lines) // 3
    for index, path in enumerate(paths):
        part = lines[index * third:] if index == 2 else lines[index * third:(index + 1) * third]
        path.write_bytes("\n".join(part).encode() + (b"" if index == 2 else b"\n"))
    return paths


@pytest.mark.parametrize("settings, args", [
    (GROUPED, ["--group-by", "/callId", "--record", "/interval"]),
    ({"record": "/interval"}, ["--record", "/interval"]),
])
def test_files_in_blocks_fold_as_the_tool_folds_them(tool, lines, files, settings, args):
    expected = tool("fold", "--exact", *args, *files).decode().splitlines()
    assert metricstypes.fold_lines(lines, exact=True, **settings) == expected
    # Blocks of a few lines: groups, and repeated intervals, cross blocks and files.
    for blocksize in (4096, 100_000, 1 << 30):
        assert metricstypes.dask.fold(files, blocksize=blocksize, **settings) == expected


def test_bags_fold_as_their_lines_do(lines):
    expected = metricstypes.fold_lines(lines, exact=True, **GROUPED)
    for npartitions in (1, 5, 23):
        bag = dask_bag.from_sequence(lines, npartitions=npartitions)
        assert metricstypes.dask.fold(bag, **GROUPED) == expected
        assert metricstypes.dask.fold(bag.map(str.encode), **GROUPED) == expected


def test_no_input_folds_as_no_line_does(tmp_path):
    empty = tmp_path / "empty.jsonl"
    empty.write_bytes(b"")
    assert metricstypes.dask.fold([empty], **GROUPED) == []
    assert metricstypes.dask.fold(str(empty)) == metricstypes.fold_lines([], exact=True)


def test_bad_lines_are_named_by_file_and_line(lines, files, tmp_path):
    bad = tmp_path / "bad.jsonl"
    bad.write_bytes(b"".join(line.encode() + b"\n" for line in lines[:40]) +
                    b'{"callId":"c","interval":{"intervalNumber":"1"}}\n')
    with pytest.raises(metricstypes.DecodeError) as raised:
        metricstypes.dask.fold([files[0], bad], blocksize=4096, **GROUPED)
    error = raised.value
    assert str(error) == f"{bad}:41: /interval/intervalNumber: expected an integer (byte 43)"
    assert (error.line, error.path, error.offset) == (41, "/interval/intervalNumber", 43)
    # A file given twice is read twice, each copy's lines numbered from its start.
    read = metricstypes.dask.fold([bad, bad], blocksize=4096, keep_going=True, **GROUPED)
    assert read.reports == [f"{bad}:41: /interval/intervalNumber: expected an integer "
                            "(byte 43)"] * 2

    bag = dask_bag.from_sequence(lines[:6] + ["", "{"], partition_size=6)
    with pytest.raises(metricstypes.DecodeError, match=r"^partition 1, line 2: : input ended"):
        metricstypes.dask.fold(bag, **GROUPED)


# The copies of a few intervals in each of three files, in order: "b" a bad copy (the scan reads
# its key and number, the fold refuses it), "g" a good one.
@pytest.mark.parametrize("copies", [
    ("b", "g", ""), ("b", "b", "g"), ("b", "", "g"), ("g", "b", "g"), ("bg", "g", ""),
    ("b", "gb", "g"),
])
def test_the_first_good_copy_counts_wherever_it_is(tool_process, lines, tmp_path, copies):
    rnd = random.Random(3)
    third = len(lines) // 3
    parts = [lines[:third], lines[third:2 * third], lines[2 * third:]]
    retried = rnd.sample([line for line in parts[0] if '"intervalNumber":' in line], 5)
    parts[0] = [line for line in parts[0] if line not in retried]
    for line in retried:
        bad = line.replace('"intervalNumber":', '"notAMember":1,"intervalNumber":', 1)
        for part, kinds in zip(parts, copies):
            for kind in kinds:
                part.insert(rnd.randrange(len(part) + 1), bad if kind == "b" else line)
    paths = [tmp_path / f"calls-{index}.jsonl" for index in range(3)]
    for path, part in zip(paths, parts):
        path.write_text("".join(line + "\n" for line in part))

    status, out, err = tool_process("fold", "--exact", "--group-by", "/callId", "--record",
                                    "/interval", "--keep-going", *paths)
    assert status == 2
    reports = [line for line in err.splitlines() if line.startswith(str(tmp_path))]
    assert len(reports) == 5 * "".join(copies).count("b")
    for blocksize in (4096, 1 << 30):
        read = metricstypes.dask.fold(paths, blocksize=blocksize, keep_going=True, **GROUPED)
        assert read.lines == out.splitlines()
        assert read.reports == reports
        assert (f"metricstypes-tool: {read.repeats} repeated intervals dropped" in err and
                f"{read.bad} bad lines skipped, {read.good} intervals folded" in err)


@pytest.mark.parametrize("held, dropped, expected", [
    # A first copy that turned out bad: the next part folds its first good copy.
    ([{}, {"k": [(2, 2)]}], [{}, {"k": [(1, 1)]}], [(None, {}), (None, {"k": [(1, 1)]})]),
    ([{"k": [(1, 1)]}, {}, {}], [{}, {"k": [(1, 2)]}, {"k": [(2, 3)]}],
     [(None, {}), (None, {"k": [(2, 2)]}), (None, {"k": [(3, 3)]})]),
    # A part holding what an earlier part holds (a copy the scan missed) folds again, dropping it.
    ([{"k": [(1, 3)]}, {"k": [(3, 4)], "j": [(1, 1)]}], [{}, {"k": [(1, 1)]}],
     [(None, {}), ({"k": [(1, 1), (3, 3)]}, {})]),
])
def test_corrections_count_the_first_good_copy(held, dropped, expected):
    assert metricstypes.dask._corrections(held, dropped) == expected


def test_only_the_exact_fold_is_distributed(files):
    with pytest.raises(ValueError):
        metricstypes.dask.fold(files, exact=False)
    with pytest.raises(ValueError):
        metricstypes.dask.fold(files, group_by="callId")
    with pytest.raises(ValueError):
        metricstypes.dask.fold_bag(files, group_by="/callId", npartitions=0)


def test_a_cluster_of_two_worker_processes_folds_as_the_tool_does(tool, lines, files,
                                                                 monkeypatch):
    # The workers share nothing with this process but the package's folder.
    package_dir = str(Path(metricstypes.__file__).parent.parent)
    monkeypatch.setenv("PYTHONPATH", package_dir)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        imported = client.run(lambda: __import__("metricstypes").__file__)
        assert len(imported) == 2
        assert all(path.startswith(package_dir) for path in imported.values())
        pids = client.run(os.getpid)
        assert os.getpid() not in pids.values()

        expected = tool("fold", "--exact", "--group-by", "/callId", "--record", "/interval",
                        *files).decode().splitlines()
        assert metricstypes.dask.fold(files, blocksize=16_384, **GROUPED) == expected
        bag = dask_bag.from_sequence(lines, npartitions=6)
        assert metricstypes.dask.fold(bag, **GROUPED) == expected
        with pytest.raises(metricstypes.DecodeError) as raised:
            metricstypes.dask.fold(dask_bag.from_sequence(["", '{"callId":1}'], npartitions=1),
                                  **GROUPED)
        assert (raised.value.path, raised.value.line) == ("/interval", 2)


def _key_text(line):
    return line[len('{"key":'):line.index(',"intervals":')]


@pytest.mark.parametrize("npartitions", [1, 3, 50])
def test_bags_partitioned_by_key_hold_the_tools_lines(tool, files, npartitions):
    expected = tool("fold", "--exact", "--group-by", "/callId", "--record", "/interval",
                    *files).decode().splitlines()
    bag = metricstypes.dask.fold_bag(files, blocksize=4096, npartitions=npartitions, **GROUPED)
    assert bag.npartitions == npartitions
    parts = [list(part) for part in dask.compute(*bag.to_delayed())]
    assert sorted(line for part in parts for line in part) == sorted(expected)
    for index, part in enumerate(parts):
        # Each key in the part its JSON text's CRC-32 picks, in the tool's order.
        assert all(zlib.crc32(_key_text(line).encode()) % npartitions == index for line in part)
        assert part == [line for line in expected if line in part]
    # Without grouping the one total is one partition's.
    ungrouped = metricstypes.dask.fold_bag(files, blocksize=4096, npartitions=npartitions,
                                           record="/interval")
    assert ungrouped.compute() == tool("fold", "--exact", "--record", "/interval",
                                       *files).decode().splitlines()


def test_tables_are_dataframes_partitioned_by_key(lines, files):
    pandas = pytest.importorskip("pandas")
    expected = metricstypes.frames(lines, **GROUPED)
    for source in (files, dask_bag.from_sequence(lines, npartitions=4)):
        tables = metricstypes.dask.frames(source, blocksize=4096, npartitions=3, **GROUPED)
        assert tables._fields == expected._fields
        for table, frame in zip(tables, expected):
            assert table.npartitions == 3
            # Each partition holds its calls' rows whole, in the fold's order.
            for part in range(3):
                calls = table.get_partition(part)["call"].compute()
                assert all(zlib.crc32(_call_text(call).encode()) % 3 == part for call in calls)
            pandas.testing.assert_frame_equal(
                table.compute().sort_values("call", kind="stable").reset_index(drop=True),
                frame.sort_values("call", kind="stable").reset_index(drop=True))


def _call_text(call):
    """A call's key as the partitioning reads it, its JSON text, from the table's cell (a string
    key unescaped, another key as its JSON text)."""
    texts = {json.loads(text) if text.startswith('"') else text: text for _, text in corpus.KEYS}
    return texts[call]


def test_bags_are_written_by_part(tool, files, tmp_path):
    expected = tool("fold", "--exact", "--group-by", "/callId", "--record", "/interval",
                    *files).decode().splitlines()
    bag = metricstypes.dask.fold_bag(files, blocksize=4096, npartitions=4, **GROUPED)
    written = bag.to_textfiles(str(tmp_path / "totals-*.jsonl"), last_endline=True)
    assert len(written) == 4
    text = "".join(Path(path).read_text() for path in written)
    assert sorted(text.splitlines()) == sorted(expected)
    assert text.count("\n") == len(expected)


def test_files_are_read_as_dask_reads_urls(tool, files, lines):
    expected = tool("fold", "--exact", "--group-by", "/callId", "--record", "/interval",
                    *files).decode().splitlines()
    folder = files[0].parent
    assert metricstypes.dask.fold([f"file://{path}" for path in files], blocksize=4096,
                                  **GROUPED) == expected
    assert metricstypes.dask.fold(str(folder / "calls-*.jsonl"), blocksize=4096,
                                  **GROUPED) == expected
    # Storage that only this process sees: the local scheduler's threads read it.
    fsspec = pytest.importorskip("fsspec")
    memory = fsspec.filesystem("memory")
    memory.pipe("/corpus/calls.jsonl", "\n".join(lines).encode() + b"\n\n{")
    with dask.config.set(scheduler="threads"):
        with pytest.raises(metricstypes.DecodeError,
                           match=rf"^/corpus/calls.jsonl:{len(lines) + 2}: "):
            metricstypes.dask.fold("memory://corpus/calls.jsonl", blocksize=4096, **GROUPED)
        read = metricstypes.dask.fold("memory://corpus/calls.jsonl", blocksize=4096,
                                      keep_going=True, **GROUPED)
    assert read.lines == expected
    assert read.reports == [f"/corpus/calls.jsonl:{len(lines) + 2}: : input ended "
                            "early, inside an array or object (byte 1)"]
    memory.rm("/corpus", recursive=True)


def _free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def test_a_cluster_started_as_readme_says_folds_as_the_tool_does(tool, files, tmp_path):
    # The recipe of docs/dask.md on the loopback address: the build installed into a prefix, a scheduler
    # and two workers, each a process of its own, the installed package on PYTHONPATH alone.
    build_dir = os.environ.get("METRICSTYPES_BUILD_DIR")
    if not build_dir:
        pytest.skip("the build installs nothing")
    subprocess.run(["cmake", "--install", build_dir, "--prefix", tmp_path / "installed"],
                   check=True, capture_output=True)
    package_dir = str(tmp_path / "installed" / os.environ["METRICSTYPES_INSTALL_PYTHONDIR"])
    env = {**os.environ, "PYTHONPATH": package_dir}
    bin_dir = Path(sys.executable).parent
    port = _free_port()
    address = f"tcp://127.0.0.1:{port}"
    commands = [[bin_dir / "dask-scheduler", "--host", "127.0.0.1", "--port", str(port),
                 "--no-dashboard"]]
    commands += [[bin_dir / "dask-worker", address, "--host", "127.0.0.1", "--nthreads", "1",
                  "--no-dashboard"]] * 2
    started = []
    try:
        for command in commands:
            started.append(subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL))
        with distributed.Client(address, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
            imported = client.run(lambda: __import__("metricstypes").__file__)
            assert len(imported) == 2
            assert all(path.startswith(package_dir) for path in imported.values())

            expected = tool("fold", "--exact", "--group-by", "/callId", "--record",
                            "/interval", *files).decode().splitlines()
            assert metricstypes.dask.fold(files, blocksize=16_384, **GROUPED) == expected
            bag = metricstypes.dask.fold_bag(files, blocksize=16_384, npartitions=3, **GROUPED)
            assert sorted(bag.compute()) == sorted(expected)
    finally:
        for process in started:
            process.terminate()
        for process in started:
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


# Envelopes are read whole, with or without a record path.

def test_lines_without_a_record_path_fold_as_their_envelopes_do(lines, tmp_path):
    unwrapped = [corpus.without_record_path(line) for line in lines]
    path = tmp_path / "unwrapped.jsonl"
    path.write_bytes("\n".join(unwrapped).encode())
    expected = metricstypes.fold_lines(lines, exact=True, **GROUPED)
    for blocksize in (4096, 1 << 30):
        assert metricstypes.dask.fold([path], blocksize=blocksize, group_by="/callId") == expected
    bag = dask_bag.from_sequence(unwrapped, npartitions=5)
    assert metricstypes.dask.fold(bag, group_by="/callId") == expected


@pytest.mark.parametrize("settings, bad, path", [
    (GROUPED, '{"callId":"c","x":tru,"interval":{}}', "/x"),
    (GROUPED, '{"callId":"c","interval":{},"interval":{}}', "/interval"),
    ({"group_by": "/callId"}, '{"callId":"c","intervalNumber":-1}', "/intervalNumber"),
    ({"group_by": "/callId"}, '{"callId":"c","intervalNumber":9,"callId":"d"}', "/callId"),
])
def test_bad_envelopes_are_named_by_file_and_line(lines, tmp_path, settings, bad, path):
    good = lines[0] if "record" in settings else corpus.without_record_path(lines[0])
    file = tmp_path / "bad.jsonl"
    file.write_text(f"{good}\n{bad}\n", encoding="utf-8")
    with pytest.raises(metricstypes.DecodeError) as raised:
        metricstypes.dask.fold([file], **settings)
    assert (raised.value.line, raised.value.path) == (2, path)
