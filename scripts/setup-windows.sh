#!/usr/bin/env bash
# Installs what the Windows build of the engine and the CLI needs, and builds
# the two libraries Debian ships no mingw package of:
#
#   scripts/setup-windows.sh
#
# - Debian's mingw-w64 cross-compiler (posix thread model: std::thread),
#   zlib for mingw, Wine (runs the test suites), binutils for mingw;
# - Crypto++ (SHA-256 and what it pulls in only) and libdeflate, compiled with
#   the cross-compiler from Debian's own source packages, at the versions of
#   the Linux build, into ~/.cache/tarnwell-mingw (kept between runs; a
#   finished build is not repeated). No other download.
#
# Safe to run again. Prints the prefix of the mingw libraries as its last line.
set -euo pipefail

PREFIX="${TARNWELL_MINGW_PREFIX:-$HOME/.cache/tarnwell-mingw}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

packages="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          mingw-w64-x86-64-dev libz-mingw-w64-dev wine wine64 dpkg-dev cmake ninja-build googletest
          nlohmann-json3-dev libcli11-dev"
missing=()
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Source packages need a deb-src line for the machine's own suites.
need_src=0
[ -f "$PREFIX/.cryptopp-done" ] && [ -f "$PREFIX/.libdeflate-done" ] || need_src=1
if [ "$need_src" = 1 ] && ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $SUDO tee /etc/apt/sources.list.d/tarnwell-src.sources >/dev/null
  else
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      $SUDO tee /etc/apt/sources.list.d/tarnwell-src.list >/dev/null
  fi
  updated=0
else
  updated=1
fi
if [ ${#missing[@]} -gt 0 ] || [ "$updated" = 0 ]; then
  $SUDO apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

CXX=x86_64-w64-mingw32-g++-posix
CC=x86_64-w64-mingw32-gcc-posix
AR=x86_64-w64-mingw32-ar
jobs="$(nproc)"
mkdir -p "$PREFIX/include" "$PREFIX/lib" "$PREFIX/src"

# The source package matching the installed Linux library.
fetch_source() {  # binary-package source-package -> prints the unpacked folder
  local version
  version="$(dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || true)"
  cd "$PREFIX/src"
  if [ -n "$version" ]; then
    apt-get source -qq --download-only "$2=$version" >/dev/null 2>&1 || apt-get source -qq --download-only "$2" >/dev/null
  else
    apt-get source -qq --download-only "$2" >/dev/null
  fi
  local dsc
  dsc="$(ls -t "$2"_*.dsc | head -1)"
  rm -rf "$PREFIX/src/$2-tree"
  dpkg-source -x "$dsc" "$PREFIX/src/$2-tree" >/dev/null
  echo "$PREFIX/src/$2-tree"
}

if [ ! -f "$PREFIX/.cryptopp-done" ]; then
  src="$(fetch_source libcrypto++-dev libcrypto++)"
  # The engine uses SHA-256 only: its sources and what they pull in (the
  # library's base classes reach its Integer and ASN.1 code). Portable C++
  # (no assembler): the mingw build has no MASM.
  files="sha.cpp sha_simd.cpp cpu.cpp iterhash.cpp misc.cpp cryptlib.cpp allocate.cpp
         filters.cpp fips140.cpp hex.cpp queue.cpp mqueue.cpp simple.cpp hrtimer.cpp
         basecode.cpp integer.cpp asn.cpp nbtheory.cpp pubkey.cpp"
  obj="$PREFIX/src/cryptopp-obj"
  rm -rf "$obj" && mkdir -p "$obj"
  # The template instances the whole library's dll.cpp would hold, for the
  # parts above only.
  printf '#include "pch.h"\n#include "algebra.cpp"\n#include "modarith.h"\n' > "$obj/algebra_instances.cpp"
  {
    for f in $files; do
      echo "$CXX -c -O2 -DNDEBUG -DCRYPTOPP_DISABLE_ASM -I$src $src/$f -o $obj/${f%.cpp}.o"
    done
    echo "$CXX -c -O2 -DNDEBUG -DCRYPTOPP_DISABLE_ASM -DCRYPTOPP_MANUALLY_INSTANTIATE_TEMPLATES -I$src $src/algparam.cpp -o $obj/algparam.o"
    echo "$CXX -c -O2 -DNDEBUG -DCRYPTOPP_DISABLE_ASM -DCRYPTOPP_MANUALLY_INSTANTIATE_TEMPLATES -I$src $obj/algebra_instances.cpp -o $obj/algebra.o"
  } | xargs -P "$jobs" -I{} sh -c '{}'
  rm -f "$PREFIX/lib/libcryptopp.a"
  $AR rcs "$PREFIX/lib/libcryptopp.a" "$obj"/*.o
  mkdir -p "$PREFIX/include/cryptopp"
  cp "$src"/*.h "$PREFIX/include/cryptopp/"
  touch "$PREFIX/.cryptopp-done"
fi

if [ ! -f "$PREFIX/.libdeflate-done" ]; then
  src="$(fetch_source libdeflate-dev libdeflate)"
  obj="$PREFIX/src/libdeflate-obj"
  rm -rf "$obj" && mkdir -p "$obj"
  for f in "$src"/lib/*.c "$src"/lib/x86/*.c; do
    [ -f "$f" ] || continue
    echo "$CC -c -O2 -DNDEBUG -I$src $f -o $obj/$(basename "${f%.c}").o"
  done | xargs -P "$jobs" -I{} sh -c '{}'
  rm -f "$PREFIX/lib/libdeflate.a"
  $AR rcs "$PREFIX/lib/libdeflate.a" "$obj"/*.o
  cp "$src/libdeflate.h" "$PREFIX/include/"
  touch "$PREFIX/.libdeflate-done"
fi

# Header-only libraries of the engine and the CLI, beside the others (the
# cross build sees no Linux header folder).
rm -rf "$PREFIX/include/nlohmann" "$PREFIX/include/CLI"
cp -r /usr/include/nlohmann /usr/include/CLI "$PREFIX/include/"

echo "$PREFIX"
