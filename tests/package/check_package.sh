#!/usr/bin/env bash
# Installs the built library into a scratch prefix and builds the consumer
# against it three ways: find_package, pkg-config and add_subdirectory. Also
# builds, installs and consumes a static build of the library.
# Usage: check_package.sh BUILD_DIR SOURCE_DIR CXX "CXXFLAGS" "LDFLAGS"
set -euo pipefail
build_dir=$1 source_dir=$2 cxx=$3 cxxflags=$4 ldflags=$5
consumer=$source_dir/tests/package/consumer
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expected=$'sessions=1 add1=6\nname=client.ice.end mediaType=audio error=ice.failed\nUsageStatus metrics=1'
check_output() {  # name, program
  local output
  output=$("$2")
  if [ "$output" != "$expected" ]; then
    printf '%s consumer printed:\n%s\nexpected:\n%s\n' "$1" "$output" "$expected" >&2
    exit 1
  fi
  echo "$1: ok"
}
configure() {  # build dir, extra args...
  local dir=$1
  shift
  cmake -S "$consumer" -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" "$@" >/dev/null
  cmake --build "$dir" >/dev/null
}

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
tool_version=$("$work/prefix/bin/metricstypes-tool" --version)  # runs from the prefix alone
echo "installed tool: $tool_version"

configure "$work/find_package" -DCMAKE_PREFIX_PATH="$work/prefix"
check_output find_package "$work/find_package/consumer"

pc_path=$(dirname "$(find "$work/prefix" -name metricstypes.pc)")
pkg() { PKG_CONFIG_PATH=$pc_path pkg-config "$@" metricstypes; }
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++20 $cxxflags $(pkg --cflags) "$consumer/main.cpp" -o "$work/pkg_config_consumer" \
  $ldflags $(pkg --libs) -Wl,-rpath,"$(pkg --variable=libdir)"
check_output pkg-config "$work/pkg_config_consumer"

configure "$work/add_subdirectory" -DMETRICSTYPES_SOURCE_DIR="$source_dir"
check_output add_subdirectory "$work/add_subdirectory/consumer"

cmake -S "$source_dir" -B "$work/static" -DBUILD_SHARED_LIBS=OFF -DMETRICSTYPES_BUILD_TESTS=OFF \
  -DMETRICSTYPES_BUILD_BENCHMARKS=OFF -DMETRICSTYPES_BUILD_EXAMPLES=OFF \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags" >/dev/null
cmake --build "$work/static" >/dev/null
cmake --install "$work/static" --prefix "$work/static-prefix" >/dev/null
configure "$work/static_consumer" -DCMAKE_PREFIX_PATH="$work/static-prefix"
check_output static "$work/static_consumer/consumer"
