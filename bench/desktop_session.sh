# Sourced by the benches that run the whole application: a private home, an
# X server with a window manager and a session bus, and what they measure a
# process by. Needs $work (a scratch folder) and $display set.
#   desktop_home            private HOME and XDG folders under $work
#   desktop_start           Xvfb on $display, dbus, openbox; stopped by desktop_stop
#   hwm PID                 peak resident set (VmHWM) in MiB
#   settle PID              waits until the process is done with its work

desktop_home() {
  mkdir -p "$work/home" "$work/run" && chmod 700 "$work/run"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run"
}

desktop_start() {
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  desktop_xvfb=$!
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  eval "$(dbus-launch --sh-syntax)"
  openbox >/dev/null 2>&1 &
  desktop_wm=$!
}

desktop_stop() { kill "${desktop_wm:-}" "${desktop_xvfb:-}" "${DBUS_SESSION_BUS_PID:-}" 2>/dev/null; }

hwm() { awk '/VmHWM/{print int($2 / 1024)}' "/proc/$1/status" 2>/dev/null; }
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }

# The process is done with its work: under a tenth of a second of CPU in
# each of three two-second spells in a row, within ten minutes.
settle() {
  local end=$((SECONDS + 600)) was now calm=0
  was=$(ticks "$1")
  while [ $SECONDS -lt $end ] && kill -0 "$1" 2>/dev/null; do
    sleep 2
    now=$(ticks "$1")
    if [ $((now - was)) -le 10 ]; then calm=$((calm + 1)); [ $calm -ge 3 ] && return 0; else calm=0; fi
    was=$now
  done
  return 1
}
