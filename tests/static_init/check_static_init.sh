#!/usr/bin/env bash
# Builds the static-initialization client against the library built the other way than the
# calling build (static when it is shared, shared when it is static), with the same compiler,
# flags and build type, and runs it. The build directory is kept, so later runs rebuild only what
# changed.
# Usage: check_static_init.sh SOURCE_DIR BUILD_DIR SHARED(ON|OFF) GENERATOR BUILD_TYPE CXX
#        "CXXFLAGS" "LDFLAGS"
set -euo pipefail
source_dir=$1 build_dir=$2 shared=$3 generator=$4 build_type=$5 cxx=$6 cxxflags=$7 ldflags=$8

cmake -S "$source_dir/tests/static_init" -B "$build_dir" -G "$generator" \
  -DMETRICSTYPES_SOURCE_DIR="$source_dir" -DBUILD_SHARED_LIBS="$shared" \
  -DCMAKE_BUILD_TYPE="$build_type" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build_dir" --target static_init_client >/dev/null
"$build_dir/static_init_client"
echo "client against the library built with BUILD_SHARED_LIBS=$shared: ok"
