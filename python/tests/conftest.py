import os
import subprocess

import pytest


@pytest.fixture(scope="session")
def tool():
    """Runs the built metricstypes-tool (CTest names it in METRICSTYPES_TOOL) on its arguments and
    returns its standard output."""
    path = os.environ.get("METRICSTYPES_TOOL")
    if not path:
        pytest.fail("METRICSTYPES_TOOL names the built metricstypes-tool (CTest sets it)")

    def run(*args):
        return subprocess.run([path, *map(str, args)], check=True, capture_output=True).stdout

    return run
