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

# Installs of one build to several prefixes at once: each sample configuration names its own.
for i in 1 2 3 4 5 6; do cmake --install "$build_dir" --prefix "$work/side$i" >/dev/null & done
wait
for i in 1 2 3 4 5 6; do
  if ! grep -q "\"$work/side$i/share/velora/first-application/" "$work/side$i/share/velora/first-application/velora_config.xml"; then
    echo "an install to $work/side$i names another prefix in its sample configuration" >&2
    exit 1
  fi
  rm -rf "$work/side$i"
done

# The library file's name, the CMake package and pkg-config give one version.
library=$(find "$work/prefix" -name 'libvelora.so.*.*.*' | head -n 1)
file_version=${library##*/libvelora.so.}
package_version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$(find "$work/prefix" -name VeloraConfigVersion.cmake)")
pc_version=$(PKG_CONFIG_PATH="$(find "$work/prefix" -name velora.pc -printf '%h')" pkg-config --modversion velora)
if [ "$file_version" != "$package_version" ] || [ "$file_version" != "$pc_version" ]; then
  echo "versions differ: library file $file_version, CMake package $package_version, pkg-config $pc_version" >&2
  exit 1
fi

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
