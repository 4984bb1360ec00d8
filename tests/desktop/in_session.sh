#!/bin/sh
# Runs a test program on a session bus of its own with a throwaway home, so the desktop folder
# and the GIO metadata store (kept by gvfsd-metadata under the home) are the test's own.
home=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-home.XXXXXX") || exit 1
HOME=$home
XDG_DATA_HOME=$home/.local/share
XDG_CONFIG_HOME=$home/.config
XDG_CACHE_HOME=$home/.cache
export HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
dbus-run-session -- "$@"
status=$?
rm -rf "$home"
exit $status
