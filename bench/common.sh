# What bench/run and bench/resume share. Sourced; needs $here (the
# repository) and root for apt-get.
#
#   install_missing PACKAGE...   installs the Debian packages not installed yet
#   quietly COMMAND...           shows a command's output only when it fails
#   build_ftpman                 builds `ftpman` in Release; sets $build (or
#                                takes BENCH_BUILD, a build folder of another
#                                tree, as it stands)
#   tree_sum FOLDER              the files of a tree, names and contents, as one
#                                checksum; wget's listings left aside

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

quietly() {
  local output
  output=$("$@" 2>&1) || { echo "$output" >&2; echo "bench: failed: $*" >&2; exit 1; }
}

build_ftpman() {
  if [ -n "${BENCH_BUILD:-}" ]; then
    build=$BENCH_BUILD
    [ -x "$build/ftpman" ] || { echo "bench: no ftpman in $build" >&2; exit 1; }
    return 0
  fi
  build=$here/build-bench-run
  echo "bench: building ftpman (Release) in $build" >&2
  quietly cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFTPMAN_BUILD_TESTS=OFF
  quietly cmake --build "$build" --target ftpman_cli
}

tree_sum() {
  (cd "$1" && find . -type f ! -name .listing -print0 | xargs -0 -r md5sum | LC_ALL=C sort | md5sum)
}
