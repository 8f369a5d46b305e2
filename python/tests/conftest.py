import os
import subprocess

import pytest


@pytest.fixture(scope="session")
def tool():
    """Runs the built metricstypes-tool (CTest names it in METRICSTYPES_TOOL) on its arguments and
    returns its standard output; the tests that use it are skipped where it is not built."""
    path = os.environ.get("METRICSTYPES_TOOL")
    if not path:
        pytest.fail("METRICSTYPES_TOOL names the built metricstypes-tool, or is none where the "
                    "tool is not built (CTest sets it)")
    if path == "none":
        pytest.skip("the tool is not built")

    # A sanitizer build runs these tests with the sanitizer's runtime preloaded into python; the
    # tool links its own.
    env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}

    def run(*args):
        return subprocess.run([path, *map(str, args)], check=True, capture_output=True,
                              env=env).stdout

    return run


@pytest.fixture(scope="session")
def tool_process():
    """Runs the built metricstypes-tool as `tool` does, returning the finished process whatever
    its exit status: (status, stdout, stderr)."""
    path = os.environ.get("METRICSTYPES_TOOL")
    if not path or path == "none":
        pytest.skip("the tool is not built")
    env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}

    def run(*args):
        done = subprocess.run([path, *map(str, args)], capture_output=True, env=env)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    return run
