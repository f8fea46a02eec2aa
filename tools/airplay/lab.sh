#!/bin/sh
# The receiver's lab: the peer side of the AirPlay receiver's network tests and private runs.
#
#   lab.sh up ID DIR    makes the network namespace "airlab<ID>" (the peer side), a veth pair
#                       whose far end is created straight into it ("alp<ID>" there, 10.77.0.2/24)
#                       and whose near end "alr<ID>" (10.77.0.1/24) stays in the caller's
#                       namespace; writes DIR/bus.conf (a private system bus listening on
#                       DIR/system_bus_socket, nothing bus-activated) and DIR/avahi.conf (the
#                       responder on the near end only, IPv4 only, nothing of this host
#                       published beyond the services registered)
#   lab.sh down ID      removes the namespace, which takes the veth pair with it
#
# ID is the caller's process id, so parallel labs never meet. Run it in the receiver's own
# namespace: multicast stays between the two namespaces.
set -eu
cmd=${1:-}
id=${2:-}
case "$id" in ''|*[!0-9]*) echo "lab.sh: the id must be a number" >&2; exit 2 ;; esac
peer="airlab$id"
near="alr$id"
far="alp$id"

case "$cmd" in
up)
  dir=${3:?lab.sh up ID DIR}
  mkdir -p "$dir"
  ip netns del "$peer" 2>/dev/null || true
  ip netns add "$peer"
  ip link add "$near" type veth peer name "$far" netns "$peer"
  ip addr add 10.77.0.1/24 dev "$near"
  ip link set "$near" up
  ip netns exec "$peer" ip link set lo up
  ip netns exec "$peer" ip addr add 10.77.0.2/24 dev "$far"
  ip netns exec "$peer" ip link set "$far" up
  cat > "$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
  <policy user="root">
    <allow own="*"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <includedir>/etc/dbus-1/system.d</includedir>
</busconfig>
CONF
  cat > "$dir/avahi.conf" <<CONF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=$near
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000

[wide-area]
enable-wide-area=no

[publish]
publish-addresses=yes
publish-hinfo=no
publish-workstation=no
publish-domain=no

[reflector]
enable-reflector=no
CONF
  ;;
down)
  ip netns del "$peer" 2>/dev/null || true
  ip link del "$near" 2>/dev/null || true
  ;;
*)
  echo "usage: lab.sh up ID DIR | lab.sh down ID" >&2
  exit 2
  ;;
esac
