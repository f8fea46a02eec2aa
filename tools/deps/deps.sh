#!/usr/bin/env bash
# make deps: install the packages of tools/deps/packages.txt that are missing (base group, plus
# any groups named), then check that the tree names no dependency the list does not provide.
# On a machine that has everything this only checks: apt-get runs only when something is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
list=tools/deps/packages.txt
groups=" base $* "

mapfile -t wanted < <(awk -v groups="$groups" '
  /^[[:space:]]*#/ || NF < 2 { next }
  index(groups, " " $2 " ") { print $1 }' "$list")

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [[ "$status" == ii* ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  apt_opts=(-y -q -o DPkg::Lock::Timeout=900 -o Acquire::Retries=3)
  $sudo apt-get "${apt_opts[@]}" update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${apt_opts[@]}" install --no-install-recommends "${missing[@]}"
fi

/usr/bin/python3 tools/deps/check_deps.py
