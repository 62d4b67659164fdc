# Sourced by the benchmarks: the Release tree they run in, build/bench,
# configured once for all of them (the tool included) and built, all of it
# or the targets given.
#   . "$(dirname "$0")/build.sh"; bench_build [TARGET...]
bench_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_build() {
  cmake -S "$bench_repo" -B "$bench_repo/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRELTIO_BENCH=ON \
    -DMIRELTIO_TESTS=OFF -DMIRELTIO_TOOLS=ON >/dev/null
  cmake --build "$bench_repo/build/bench" ${1:+--target "$@"} >/dev/null
}
