#!/bin/sh
# Installs the build into a new prefix, moves the installed tree elsewhere and runs the package
# from there in an environment holding nothing but PYTHONPATH: as a machine that shares nothing
# but a copy of the installed tree would.
#   check_install.sh BUILD_DIR PYTHON PYTHON_DIR_UNDER_PREFIX
set -eu
build=$1 python=$2 package_dir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/installed" >/dev/null
mv "$work/installed" "$work/copied"
# Away from the build, whose package python would find in its working folder first. A sanitizer
# build's python needs the sanitizer's runtime preloaded.
cd "$work"
env -i ${LD_PRELOAD:+LD_PRELOAD="$LD_PRELOAD"} ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} \
  PYTHONPATH="$work/copied/$package_dir" "$python" -c '
import os, pickle, sys
import metricstypes, metricstypes.dask

assert metricstypes.__file__.startswith(sys.argv[1]), metricstypes.__file__
fold = metricstypes.IntervalFold()
fold.add_lines(["{\"intervalNumber\":1}", "{\"intervalNumber\":2}"])
assert pickle.loads(pickle.dumps(fold)) == fold and fold.count == 2
total, = metricstypes.fold_lines(["{\"intervalNumber\":2}", "{\"intervalNumber\":1}"], exact=True)
assert total == fold.total()
' "$work/copied/$package_dir"
echo "the package runs from a copy of the installed tree"
