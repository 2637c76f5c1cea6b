# Sourced by the end-to-end scripts. Starts Xvfb on a display number the server
# picks itself (-displayfd), so that scripts running side by side never race for
# one, and exports DISPLAY; the server's pid is left in x_server_pid.
#   start_xvfb WORK_DIR [Xvfb options...]
start_xvfb() {
  local work=$1 file n=""; shift
  file=$(mktemp "$work/displayfd.XXXXXX")
  Xvfb -displayfd 3 -nolisten tcp "$@" 3>"$file" >/dev/null 2>&1 &
  x_server_pid=$!
  for _ in $(seq 200); do
    n=$(tr -dc 0-9 < "$file")
    [ -n "$n" ] && break
    kill -0 "$x_server_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  [ -n "$n" ] || return 1
  export DISPLAY=":$n"
}
