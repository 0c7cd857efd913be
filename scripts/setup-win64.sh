#!/usr/bin/env bash
# Installs what the Windows device tests need: the mingw-w64 cross compiler (POSIX threads), its
# Windows headers and import libraries, and Wine to run the result. Only the test command needs
# them (test.sh); building and running the game does not. Idempotent.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
packages=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup-win64: installing ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
