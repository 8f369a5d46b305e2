#!/usr/bin/env bash
# Builds the static-initialization client against the library built the other way than the
# calling build's client links it (static when that one links the shared library, shared when it
# links the static one), with the same compiler, flags and build type, checks that it links the
# library of that kind, and runs it. The build directory is kept, so later runs rebuild only what
# changed.
# Usage: check_static_init.sh SOURCE_DIR BUILD_DIR CALLERS_CLIENT GENERATOR BUILD_TYPE CXX
#        "CXXFLAGS" "LDFLAGS"
set -euo pipefail
source_dir=$1 build_dir=$2 callers_client=$3 generator=$4 build_type=$5 cxx=$6 cxxflags=$7
ldflags=$8

kind_of() {  # program: the kind of libmetricstypes it links
  if readelf -d "$1" | grep -q '(NEEDED).*\[libmetricstypes\.so'; then
    echo shared
  else
    echo static
  fi
}
callers_kind=$(kind_of "$callers_client")
if [ "$callers_kind" == shared ]; then
  kind=static shared=OFF
else
  kind=shared shared=ON
fi

cmake -S "$source_dir/tests/static_init" -B "$build_dir" -G "$generator" \
  -DMETRICSTYPES_SOURCE_DIR="$source_dir" -DMETRICSTYPES_SHARED="$shared" \
  -DCMAKE_BUILD_TYPE="$build_type" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build_dir" --target static_init_client >/dev/null
client=$build_dir/static_init_client
if [ "$(kind_of "$client")" != "$kind" ]; then
  echo "the client built with METRICSTYPES_SHARED=$shared links the $(kind_of "$client")" \
    "library, like the calling build's" >&2
  exit 1
fi
"$client"
echo "calling build's client links the $callers_kind library; client against the $kind" \
  "library: ok"
