# Writes a one-track standard MIDI file (480 ticks a quarter, 120 BPM: 960 ticks a second) from
# lines on standard input: "TICK STATUS DATA1 [DATA2]", decimal, in time order. Source it:
#   smf_write OUT.mid < events
smf_vlq() {  # value: the variable-length bytes as printf escapes
  local v=$1 out
  out=$(printf '\\x%02x' $((v & 127)))
  v=$((v >> 7))
  while ((v > 0)); do
    out=$(printf '\\x%02x' $(((v & 127) | 128)))$out
    v=$((v >> 7))
  done
  printf '%s' "$out"
}
smf_write() {  # out file
  local out=$1 track last=0 tick status d1 d2 len
  track=$(mktemp)
  while read -r tick status d1 d2; do
    printf "$(smf_vlq $((tick - last)))" >>"$track"
    if [ -n "$d2" ]; then
      printf "$(printf '\\x%02x\\x%02x\\x%02x' "$status" "$d1" "$d2")" >>"$track"
    else
      printf "$(printf '\\x%02x\\x%02x' "$status" "$d1")" >>"$track"
    fi
    last=$tick
  done
  printf '\x00\xff\x2f\x00' >>"$track"
  len=$(stat -c %s "$track")
  {
    printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0MTrk'
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((len >> 24 & 255)) $((len >> 16 & 255)) $((len >> 8 & 255)) $((len & 255)))"
    cat "$track"
  } >"$out"
  rm -f "$track"
}
