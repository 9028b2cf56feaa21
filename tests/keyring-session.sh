#!/bin/sh
# keyring-session.sh PROGRAM [ARGS...]
# Runs a test program beside a Secret Service of its own: a private D-Bus
# session bus and a GNOME keyring in a temporary home, unlocked with a
# throwaway password. The user's session bus, keyring and settings are never
# reached; the bus, and with it the keyring daemon, ends with the program.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
HOME="$home"
XDG_DATA_HOME="$home/data"
XDG_CONFIG_HOME="$home/config"
XDG_CACHE_HOME="$home/cache"
XDG_RUNTIME_DIR="$home/run"
LW_TEST_KEYRING=private
export HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR LW_TEST_KEYRING
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- sh -c \
    'printf %s throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' \
    keyring-session "$@"
