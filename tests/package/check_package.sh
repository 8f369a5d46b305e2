#!/usr/bin/env bash
# Builds the consumer (consumer/), the fmt consumer and a fold on the line engine among its
# programs, against the library every way a client takes it:
#  - the installed package, through find_package and through pkg-config, where a program that
#    calls only the decoder, linked with --as-needed, must run from the prefix's libraries alone,
#    and whose config names the installed JSON Schema (metricstypes_SCHEMA);
#  - the source tree through add_subdirectory, as a guest of a parent project built under CI=1,
#    whose own library stays static, and which installs and exports that library; a downstream
#    project (downstream/) then uses the installed result;
#  - a static build, installed and found again, linked through CMake and through pkg-config's
#    plain --libs, where the consumer's shared plugin must export none of the library's symbols.
# Usage: check_package.sh BUILD_DIR SOURCE_DIR CXX "CXXFLAGS" "LDFLAGS"
set -euo pipefail
build_dir=$1 source_dir=$2 cxx=$3 cxxflags=$4 ldflags=$5
consumer=$source_dir/tests/package/consumer
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  printf '%s\n' "$@" >&2
  exit 1
}
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/metricstypesConfigVersion.cmake")
[ -n "$version" ] || fail "no version in $build_dir/metricstypesConfigVersion.cmake"
expected=$'sessions=1 add1=6\nname=client.ice.end mediaType=audio error=ice.failed\nUsageStatus metrics=1'
expected+=$'\nversion='$version
expected_json=$'round trip equal\n/name at byte 8'
expected_decoder=$'add1=6\n/intervalNumber at byte 18'
expected_lines=$'calls.jsonl:4: /i: nothing here (byte 0)\ngood=2 bad=1 empty=1\n{"key":"a","intervals":2'
expected_fmt=$(cat <<'EOF'
{"key":7,"common":{"latest1":0,"add1":0,"add2":0,"add3":0,"max1":0,"mean1":0,"mean2":0,"max2":0,"max3":0,"optMax1":null,"mean3":0,"max4":0,"max5":0,"union1":[96],"latest2":""}}
key = 7
common.union1 = [96]
category = media
name = ice.failed
severity = non_fatal
shownToUser = no
{"name":"client.ice.end","reachable":false,"mediaType":null,"errors":[{"category":"media","name":"ice.failed","severity":"non_fatal","shownToUser":"no","errorDescription":null,"errorCode":null,"httpCode":null,"errorData":null}],"reachabilityStatus":null,"time":"1970-01-01T00:00:00.000000000Z"}
name = UsageStatus
triggerTime = 1970-01-01T00:00:00.000000000Z
metrics.sum.calls = 2
{"map":{"calls":{"int":2}}} 1.5
[true] [ video] [fatal    ] [no] [client.muted] [in_]
[unionOf] [ 3001]
EOF
)
check_output() {  # name, expected output, program
  local output
  output=$("$3")
  [ "$output" == "$2" ] || fail "$1 printed:" "$output" "expected:" "$2"
  echo "$1: ok"
}
configure() {  # source dir, build dir, extra args...
  local source=$1 dir=$2
  shift 2
  cmake -S "$source" -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" "$@" >/dev/null
  cmake --build "$dir" --parallel 2 >/dev/null
}
pkg() {  # prefix, pkg-config arguments... (of the module metricstypes, or $module)
  local pc_path
  pc_path=$(dirname "$(find "$1" -name metricstypes.pc)")
  shift
  PKG_CONFIG_PATH=$pc_path pkg-config "$@" "${module:-metricstypes}"
}
# Compiles and links one source file with pkg-config's flags of the module metricstypes, or
# $module; the program finds the shared libraries through its runpath.
pkg_build() {  # prefix, source, output, more compiler arguments...
  local prefix=$1 source=$2 output=$3
  shift 3
  # shellcheck disable=SC2046,SC2086  # the flags are split into words on purpose
  "$cxx" -std=c++20 $cxxflags $(pkg "$prefix" --cflags) "$source" -o "$output" $ldflags "$@" \
    $(pkg "$prefix" --libs) -Wl,-rpath,"$(pkg "$prefix" --variable=libdir)"
}
# A program linked with --as-needed that calls only the decoder needs libmetricstypes through the
# decoder library alone, which must find it: the program's runpath does not serve the needs of
# the libraries it loads.
check_decoder_only() {  # name, program
  local needed
  needed=$(readelf -d "$2" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  [[ $needed == *libmetricstypes_json.so* && $needed != *libmetricstypes.so* ]] ||
    fail "$1: the program should need libmetricstypes_json and not libmetricstypes, needs:" \
      "$needed"
  check_output "$1" "$expected_decoder" "$2"
}
# The symbols a shared library linked to a static libmetricstypes exports: none of those the
# archive defines, though the library holds their code.
check_hidden() {  # name, shared library, archive
  local defined exported leaked
  defined=$(nm -C -g --defined-only "$3" | sed -nE 's/^[0-9a-f]+ [TDBR] (metricstypes::.*)$/\1/p' |
    sort -u)
  [ -n "$defined" ] || fail "$1: no symbols of the library found in $3"
  [[ $(nm -C --defined-only "$2") == *"metricstypes::MQEInterval::merge("* ]] ||
    fail "$1: the library's code is not in $2"
  exported=$(nm -C -D --defined-only "$2" | sed -nE 's/^[0-9a-f]+ [A-Za-z] //p' | sort -u)
  leaked=$(comm -12 <(echo "$defined") <(echo "$exported"))
  [ -z "$leaked" ] || fail "$1: the client's shared library exports the library's symbols:" "$leaked"
  echo "$1: ok"
}

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
tool_version=$("$work/prefix/bin/metricstypes-tool" --version)  # runs from the prefix alone
echo "installed tool: $tool_version"

configure "$consumer" "$work/find_package" -DCMAKE_PREFIX_PATH="$work/prefix"
check_output find_package "$expected" "$work/find_package/consumer"
check_output "find_package, JSON decoder" "$expected_json" "$work/find_package/json_consumer"
check_decoder_only "find_package, decoder alone" "$work/find_package/decoder_only"
check_output "find_package, fmt" "$expected_fmt" "$work/find_package/fmt_consumer"
check_output "find_package, line engine" "$expected_lines" "$work/find_package/lines_consumer"
# metricstypes_SCHEMA names the schema installed in the prefix.
schema=$(<"$work/find_package/schema_path")
[[ $schema == "$work/prefix/"* ]] || fail "metricstypes_SCHEMA outside the prefix: $schema"
cmp -s "$schema" "$source_dir/schema/metricstypes.schema.json" ||
  fail "metricstypes_SCHEMA is not the schema: $schema"
echo "find_package, metricstypes_SCHEMA: ok"

[ "$(pkg "$work/prefix" --modversion)" == "$version" ] || fail "pkg-config: wrong version"
pkg_build "$work/prefix" "$consumer/main.cpp" "$work/pkg_config_consumer"
check_output pkg-config "$expected" "$work/pkg_config_consumer"
module=metricstypes-json pkg_build "$work/prefix" "$consumer/json_consumer.cpp" \
  "$work/pkg_config_json_consumer"
check_output "pkg-config, JSON decoder" "$expected_json" "$work/pkg_config_json_consumer"
module=metricstypes-lines pkg_build "$work/prefix" "$consumer/lines_consumer.cpp" \
  "$work/pkg_config_lines_consumer"
check_output "pkg-config, line engine" "$expected_lines" "$work/pkg_config_lines_consumer"
module=metricstypes-json pkg_build "$work/prefix" "$consumer/decoder_only.cpp" \
  "$work/pkg_config_decoder_only" -Wl,--as-needed
check_decoder_only "pkg-config, decoder alone" "$work/pkg_config_decoder_only"
# shellcheck disable=SC2046  # the flags are split into words on purpose
pkg_build "$work/prefix" "$consumer/fmt_consumer.cpp" "$work/pkg_config_fmt_consumer" \
  $(pkg-config --cflags --libs fmt)
check_output "pkg-config, fmt" "$expected_fmt" "$work/pkg_config_fmt_consumer"

(
  export CI=1
  configure "$consumer" "$work/add_subdirectory" -DMETRICSTYPES_SOURCE_DIR="$source_dir" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
)
check_output add_subdirectory "$expected" "$work/add_subdirectory/consumer"
check_output "add_subdirectory, JSON decoder" "$expected_json" "$work/add_subdirectory/json_consumer"
check_output "add_subdirectory, fmt" "$expected_fmt" "$work/add_subdirectory/fmt_consumer"
check_output "add_subdirectory, line engine" "$expected_lines" \
  "$work/add_subdirectory/lines_consumer"
# Under CI=1 the parent builds the library's sources without -Werror.
werror=$(awk -v src="$source_dir/src/" '
  /"command":/ { command = $0 }
  /"file":/ && index($0, src) { sources++; if (index(command, "-Werror")) print }
  END { if (!sources) print "no library sources among the compile commands" }
' "$work/add_subdirectory/compile_commands.json")
[ -z "$werror" ] || fail "add_subdirectory under CI=1:" "$werror"
# The parent installs its own library, exported with install(EXPORT), and libmetricstypes with
# it; a downstream project builds against the result.
cmake --install "$work/add_subdirectory" --prefix "$work/parent-prefix" >/dev/null
configure "$source_dir/tests/package/downstream" "$work/downstream" \
  -DCMAKE_PREFIX_PATH="$work/parent-prefix"
check_output "parent library exported" "sessions=1 add1=3" "$work/downstream/downstream"

# METRICSTYPES_SHARED decides over BUILD_SHARED_LIBS, for this library alone.
cmake -S "$source_dir" -B "$work/precedence" -DBUILD_SHARED_LIBS=ON -DMETRICSTYPES_SHARED=OFF \
  -DMETRICSTYPES_BUILD_TESTS=OFF -DMETRICSTYPES_BUILD_BENCHMARKS=OFF \
  -DMETRICSTYPES_BUILD_EXAMPLES=OFF -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
grep -q -- '-DMETRICSTYPES_STATIC' "$work/precedence/metricstypes.pc" ||
  fail "METRICSTYPES_SHARED=OFF did not give a static library"

cmake -S "$source_dir" -B "$work/static" -DBUILD_SHARED_LIBS=OFF -DMETRICSTYPES_BUILD_TESTS=OFF \
  -DMETRICSTYPES_BUILD_BENCHMARKS=OFF -DMETRICSTYPES_BUILD_EXAMPLES=OFF \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags" >/dev/null
cmake --build "$work/static" --parallel 2 >/dev/null
cmake --install "$work/static" --prefix "$work/static-prefix" >/dev/null
archive=$(find "$work/static-prefix" -name libmetricstypes.a)
configure "$consumer" "$work/static_consumer" -DCMAKE_PREFIX_PATH="$work/static-prefix"
check_output static "$expected" "$work/static_consumer/consumer"
check_output "static, JSON decoder" "$expected_json" "$work/static_consumer/json_consumer"
check_output "static, decoder alone" "$expected_decoder" "$work/static_consumer/decoder_only"
check_output "static, line engine" "$expected_lines" "$work/static_consumer/lines_consumer"
module=metricstypes-json pkg_build "$work/static-prefix" "$consumer/json_consumer.cpp" \
  "$work/static_pkg_config_json_consumer"
check_output "static, pkg-config, JSON decoder" "$expected_json" \
  "$work/static_pkg_config_json_consumer"
check_output "static, fmt" "$expected_fmt" "$work/static_consumer/fmt_consumer"
check_hidden "static, plugin through CMake" "$work/static_consumer/libplugin.so" "$archive"
pkg_build "$work/static-prefix" "$consumer/plugin.cpp" "$work/libplugin_pkg_config.so" -fPIC \
  -shared
check_hidden "static, plugin through pkg-config" "$work/libplugin_pkg_config.so" "$archive"
