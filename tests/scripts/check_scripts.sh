#!/bin/sh
# What the newcomer's scripts do before they install or build anything, with the package tools,
# sudo, id and cmake replaced by stand-ins that record their calls (nothing is installed or built).
#
#   check_scripts.sh SOURCE_DIR run-example|install-deps|run-tests
set -eu
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A stand-in command: records its call in $work/calls, prints what $2 holds and answers $3.
stand_in() {
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n%s\nexit %s\n' "$1" "$work" "$2" "$3" >"$work/bin/$1"
  chmod +x "$work/bin/$1"
}
mkdir "$work/bin"
fail() {
  echo "$1" >&2
  [ ! -f "$work/out" ] || sed 's/^/  | /' "$work/out" >&2
  [ ! -f "$work/calls" ] || sed 's/^/  calls: /' "$work/calls" >&2
  exit 1
}

case "$2" in
  run-example)
    # A directory that is not empty is refused before the packages are looked at or cmake runs.
    for tool in dpkg-query apt-get sudo cmake; do stand_in "$tool" "" 1; done
    mkdir "$work/full"
    touch "$work/full/earlier-session"
    status=0
    PATH="$work/bin:$PATH" sh "$source_dir/scripts/run-example.sh" "$work/full" >"$work/out" 2>&1 || status=$?
    [ "$status" -eq 2 ] || fail "run-example.sh with a directory that is not empty answered $status, not 2"
    grep -qF "$work/full exists and is not empty" "$work/out" || fail "run-example.sh did not say why"
    [ ! -f "$work/calls" ] || fail "run-example.sh looked at packages or built before checking its directory"
    ;;
  install-deps)
    # Every package missing: as root apt-get runs at once, another user goes through sudo, and
    # without sudo is told which packages to install.
    stand_in dpkg-query "" 1
    stand_in apt-get "" 0
    # Only the tools the script needs, so that no sudo of the system is found.
    ln -s "$(command -v grep)" "$work/bin/grep"
    for user in root with-sudo without-sudo; do
      rm -f "$work/calls" "$work/bin/sudo"
      case "$user" in
        root) stand_in id "echo 0" 0 ;;
        with-sudo)
          stand_in id "echo 1000" 0
          stand_in sudo "" 0
          ;;
        without-sudo) stand_in id "echo 1000" 0 ;;
      esac
      status=0
      PATH="$work/bin" /bin/sh "$source_dir/scripts/install-deps.sh" >"$work/out" 2>&1 || status=$?
      case "$user" in
        root)
          [ "$status" -eq 0 ] || fail "install-deps.sh as root answered $status"
          grep -q "^apt-get install -y --no-install-recommends .*libxerces-c-dev" "$work/calls" ||
            fail "install-deps.sh as root did not run apt-get install"
          ;;
        with-sudo)
          [ "$status" -eq 0 ] || fail "install-deps.sh with sudo answered $status"
          grep -q "^sudo apt-get install -y --no-install-recommends .*libxerces-c-dev" "$work/calls" ||
            fail "install-deps.sh with sudo did not install through sudo"
          ;;
        without-sudo)
          [ "$status" -eq 1 ] || fail "install-deps.sh without sudo answered $status, not 1"
          ! grep -q "apt-get" "$work/calls" 2>/dev/null || fail "install-deps.sh without sudo ran apt-get"
          ! grep -q "not found" "$work/out" || fail "install-deps.sh without sudo ran a command that is not there"
          for package in build-essential cmake libxerces-c-dev libcpp-httplib-dev libclang-rt-14-dev; do
            grep -q "apt-get install .*$package" "$work/out" || fail "install-deps.sh without sudo does not name $package"
          done
          ;;
      esac
    done
    ;;
  run-tests)
    # The totals that the README shows are the ones the script prints, with cmake, ctest and
    # the scripts it runs stood in for: 7 tests of which none failed, 3 clean harnesses.
    mkdir -p "$work/src/scripts"
    cp "$source_dir/scripts/run-tests.sh" "$work/src/scripts/"
    printf '#!/bin/sh\nexit 0\n' >"$work/src/scripts/install-deps.sh"
    printf '#!/bin/sh\necho "fuzzers: 3 passed, 0 failed"\n' >"$work/src/scripts/run-fuzzers.sh"
    chmod +x "$work/src/scripts/install-deps.sh" "$work/src/scripts/run-fuzzers.sh"
    stand_in cmake "mkdir -p '$work/src/build-test'" 0
    stand_in ctest "echo '100% tests passed, 0 tests failed out of 7'" 0
    status=0
    PATH="$work/bin:$PATH" sh "$work/src/scripts/run-tests.sh" >"$work/out" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "run-tests.sh with a clean suite answered $status"
    awk '/^"Fuzzing"\). Its last two lines are the totals/ { marker = 1; next }
         marker && /^```$/ { if (inside) exit; inside = 1; next }
         inside { print }' "$source_dir/README.md" | sed -e 's/^tests: N /tests: 7 /' -e 's/^fuzzers: M /fuzzers: 3 /' >"$work/readme-totals"
    tail -n 2 "$work/out" >"$work/totals"
    cmp -s "$work/readme-totals" "$work/totals" ||
      fail "README.md shows the totals as $(tr '\n' '/' <"$work/readme-totals"), run-tests.sh printed $(tr '\n' '/' <"$work/totals")"
    ;;
  *)
    echo "usage: check_scripts.sh SOURCE_DIR run-example|install-deps|run-tests" >&2
    exit 2
    ;;
esac
