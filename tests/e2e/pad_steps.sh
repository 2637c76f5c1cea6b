# Sourced by the pad tests: a round played by pad, step by step, checked
# against the headless backend's frames of the same keys. The caller sets
# work, replay and, once its window is open, window.
fail() { echo "FAIL: $*" >&2; exit 1; }
now() { date +%s.%N; }
wait_for() {  # SECONDS CONDITION...
  local deadline=$(( $(date +%s) + $1 )); shift
  until "$@"; do [ "$(date +%s)" -lt "$deadline" ] || return 1; sleep 0.05; done
}
# A screenshot's hash, or nothing if none could be taken (three tries, each
# bounded: a window that has gone must not hang the run).
shot_hash() {
  local try
  for try in 1 2 3; do
    timeout 10 import -window "$window" -depth 8 "ppm:$work/shot.ppm" 2>/dev/null &&
      { "$replay" --hash "$work/shot.ppm" | cut -d' ' -f1; return; }
    sleep 0.1
  done
}
shows() { [ "$(shot_hash)" = "$1" ]; }
# A screenshot taken, and another picture than this one: a failed screenshot is
# no change (taken for one, a press let go at once was never seen, and the next
# step's Back quit the title).
shows_other_than() { local h; h=$(shot_hash); [ -n "$h" ] && [ "$h" != "$1" ]; }
changes_from() { wait_for 5 shows_other_than "$1"; }
# What is left of SECONDS since the time SINCE, slept: a press held until its
# change shows stays down for a thumb's quarter of a second at least, so the
# pad is looked at while it is down whatever the screenshots say.
sleep_rest() {  # SECONDS SINCE
  sleep "$(echo "$1 - ($(now) - $2)" | bc -l | awk '{ print ($1 > 0 ? $1 : 0) }')"
}

# Each step of the round is a screenshot taken after some keys went down at a
# tick not known in advance; once the round is over, each step in turn finds
# its tick: the first after the last step's frame whose headless run shows the
# screenshot, at a frame that the keys changed. Static frames (a dead worm, a
# pause) thus cannot stand in for a step that did nothing.
frames_of() {  # SCRIPT-LINES FRAMES: "index hash" of every frame
  printf '%s\nframes %s\n' "$1" "$2" > "$work/candidate.script"
  "$replay" "$work/candidate.script" | awk '$1 == "frame" { print $2, $3 }'
}
# A tick is 100 ms; only 3 a second are counted on, for a machine loaded with other tests.
steps=()
step() {  # KEYS WHAT: the screenshot now, to be found once the round is over
  steps+=("$1|$2|$(shot_hash)|$(now)")
}
find_steps() {  # checks every step taken since the title, in order
  local history=$'mode 640 480\nconsole enter x' last_frame=0 last_time="" entry keys what h taken t i from skipped
  for entry in "${steps[@]}"; do
    IFS='|' read -r keys what h taken <<< "$entry"
    from=$(( last_frame + 1 ))
    if [ -n "$last_time" ]; then
      skipped=$(echo "($taken - $last_time - 0.5) * 3 / 1" | bc)
      from=$(( from + skipped ))
    fi
    [ "$from" -gt "$last_frame" ] || from=$(( last_frame + 1 ))
    frames_of "$history" $(( from + 80 )) > "$work/without"
    i=""
    for t in $(seq "$from" $(( from + 40 ))); do
      frames_of "$history"$'\n'"hold $t $(( t + 1 )) $keys" $(( t + 40 )) > "$work/with"
      i=$(awk -v from="$t" -v h="$h" 'NR == FNR { without[$1] = $2; next }
                                      $1 >= from && $2 == h && $2 != without[$1] { print $1; exit }' "$work/without" "$work/with")
      [ -n "$i" ] && break
    done
    [ -n "$i" ] || fail "$what: the window matches no headless frame that $keys changed after frame $last_frame"
    history+=$'\n'"hold $t $(( t + 1 )) $keys"
    last_frame=$i
    last_time=$taken
    echo "$what: pixel-equal (keys $keys at frame $t, shown at frame $i)"
  done
  steps=()
}
