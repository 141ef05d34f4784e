# Sourced by the benchmark scripts: a scratch install folder in $work, so the plug-in writes
# its autosave and database there and never into the build's content. Needs $share.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config/morvo" "$work/home/.local/share" "$work/data"
cp "$share/tmp.sav" "$share/morvo.db" "$work/data/"
ln -s "$(cd "$share" && pwd)/waves" "$work/data/waves"
ln -s "$(cd "$share" && pwd)/presets" "$work/data/presets"
printf 'path=%s/data/\n' "$work" >"$work/config/morvo/Morvo2.conf"
export XDG_CONFIG_HOME=$work/config MORVO_HEADLESS=1
