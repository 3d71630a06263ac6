#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 (run as root), and makes
# Wine's 32-bit loader usable where the kernel cannot run 32-bit Linux programs.
set -euo pipefail

packages=(cmake g++ make libgtest-dev clang libclang-rt-14-dev
          g++-mingw-w64-i686 g++-mingw-w64-x86-64
          wine wine64 wine32:i386 xvfb xauth x11-utils imagemagick fonts-wqy-zenhei
          qemu-user zip unzip python3 lld nsis p7zip-full)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The MinGW compilers link with lld (cmake/toolchain-mingw.cmake): for -fuse-ld=lld
# Debian's MinGW GCC runs its own linker's name ending in .lld.
for triple in i686-w64-mingw32 x86_64-w64-mingw32; do
  [ -e "/usr/bin/$triple-ld.lld" ] || ln -s ld.lld "/usr/bin/$triple-ld.lld"
done

# 32-bit Wine: run a tiny 32-bit Linux program through the loader; where the kernel
# refuses it, register QEMU's user-mode emulator for i386 binaries.
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
    [ -e /proc/sys/fs/binfmt_misc/register ] || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    echo ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:OCF' \
      > /proc/sys/fs/binfmt_misc/register
  fi
fi
