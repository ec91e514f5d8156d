#!/bin/sh
# Installs the build into a scratch prefix, then builds and runs a program against it twice:
# through find_package(Velora) and through pkg-config.
set -eu
build_dir=$1
source_dir=$2
sitebook=$3
extra_flags=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null

cmake -S "$source_dir" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_FLAGS="$extra_flags" -DCMAKE_EXE_LINKER_FLAGS="$extra_flags" >/dev/null
cmake --build "$work/consumer" >/dev/null
mkdir "$work/home1"
LD_LIBRARY_PATH="$work/prefix/lib" "$work/consumer/consumer" "$sitebook" "$work/home1"

libdir=$(find "$work/prefix" -name velora.pc -printf '%h\n' | head -n 1)
PKG_CONFIG_PATH="$libdir" c++ -std=c++17 $extra_flags "$source_dir/consumer.cpp" -o "$work/consumer_pc" \
  $(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs velora cpp-httplib) -pthread
mkdir "$work/home2"
LD_LIBRARY_PATH="$work/prefix/lib" "$work/consumer_pc" "$sitebook" "$work/home2"
