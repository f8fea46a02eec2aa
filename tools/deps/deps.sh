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
  # Several packages carry daemons (nginx, squid, tinyproxy, dante...) that tests start privately
  # when they need them. Installing must not start them as system services: while apt runs, a
  # policy-rc.d that refuses every start is in place (a policy the machine already had is kept
  # aside and put back on every way out). Nothing that was already running is stopped.
  policy=/usr/sbin/policy-rc.d
  saved=""
  restore_policy() {
    $sudo rm -f "$policy"
    if [ -n "$saved" ]; then $sudo mv -f "$saved" "$policy"; fi
  }
  if [ -e "$policy" ] || [ -L "$policy" ]; then
    saved=$($sudo mktemp /usr/sbin/.policy-rc.d.XXXXXX)
    $sudo mv -f "$policy" "$saved"
  fi
  trap restore_policy EXIT
  printf '#!/bin/sh\n# make deps: no service starts while packages install.\nexit 101\n' \
    | $sudo tee "$policy" > /dev/null
  $sudo chmod 0755 "$policy"
  $sudo apt-get "${apt_opts[@]}" update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${apt_opts[@]}" install --no-install-recommends "${missing[@]}"
  restore_policy
  trap - EXIT
  # avahi-daemon is started only by tests, inside their own namespaces: where systemd runs, its
  # unit and socket stay disabled, so this machine is never advertised on its real network.
  if [ -d /run/systemd/system ] && dpkg-query -W avahi-daemon > /dev/null 2>&1; then
    $sudo systemctl disable --now avahi-daemon.service avahi-daemon.socket > /dev/null 2>&1 || true
  fi
fi

# The lab's independent AirPlay client: the npm packages pinned by tools/airplay/node's lock
# file, into its node_modules (not committed), so that tests never download anything. Debian's
# npm is installed for it when no npm is on the machine (a Node.js build that carries its own
# npm conflicts with that package).
node_dir=tools/airplay/node
if ! command -v npm > /dev/null 2>&1; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -y -q -o DPkg::Lock::Timeout=900 install --no-install-recommends npm
fi
# npm ci writes node_modules/.package-lock.json last: one older than the lock file, or none,
# means the folder is not what the lock file pins.
if [ ! -f "$node_dir/node_modules/.package-lock.json" ] ||
   [ "$node_dir/package-lock.json" -nt "$node_dir/node_modules/.package-lock.json" ]; then
  npm ci --prefix "$node_dir" --ignore-scripts --no-audit --no-fund
fi

/usr/bin/python3 tools/deps/check_deps.py
