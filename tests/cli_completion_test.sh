#!/usr/bin/env bash
# ase2heat-cli's bash completion, called as bash calls it on a Tab, with
# Debian's bash-completion loaded: each case is a command line typed so
# far and the words the completion must offer for its last word.
# Usage: cli_completion_test.sh COMPLETION_SCRIPT CLI_FOLDER
set -uo pipefail
completion=$(realpath "$1")
PATH="$(realpath "$2"):$PATH"
export PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# Names that need quoting for the shell, escaping in a listing, escaping
# in a pattern, or cannot be given to --shape unescaped; shapes in groups.
printf '%s\r\n' '*3DSMAX_ASCIIEXPORT 200' '*GROUP "Walls" {' '*SHAPEOBJECT {' '*NODE_NAME "Inner Wall"' \
  '*SHAPE_VERTEX_KNOT 0 1 2 0' '}' '*GROUP "Pit/Lane" {' '*SHAPEOBJECT {' '*NODE_NAME "it'"'"'s"' '}' '}' '}' \
  '*SHAPEOBJECT {' '*NODE_NAME "Line01"' '}' '*SHAPEOBJECT {' '*NODE_NAME "Line*2?"' '}' \
  '*SHAPEOBJECT {' '*NODE_NAME "C:\temp"' '}' '*SHAPEOBJECT {' $'*NODE_NAME "tab\there"' '}' >scene.ase
printf '%s\r\n' '*SHAPEOBJECT {' '*NODE_NAME "Other"' '}' >other.ase
cp other.ase ./-other.ase
mkfifo pipe.ase
touch track.ase

failed=0
# complete WORDS...: the offers for the last word, one a line, sorted.
# The words are those bash splits the line into (an = is a word of its
# own); the line joins them, with no space around an =.
complete_words() {
  bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    shift
    # The builtin works only inside a completion bash itself runs.
    compopt() { :; }
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_LINE=${COMP_LINE// = /=}
    COMP_POINT=${#COMP_LINE}
    _ase2heat_cli ase2heat-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' completion "$completion" "$@"
}
expect() {  # EXPECTED WORDS...: the offers, one a line
  local expected=$1 got
  shift
  got=$(timeout 20 bash -c "$(declare -f complete_words); complete_words \"\$@\"" x "$@" 2>&1)
  if [ "$got" != "$expected" ]; then
    printf 'completing %q:\n  expected: %q\n  got:      %q\n' "$*" "$expected" "$got"
    failed=$((failed + 1))
  fi
}
export completion

# Options, and the = of one that takes a value.
expect $'--shape-glob=\n--shape=' ase2heat-cli --sha
expect $'--list-shapes' ase2heat-cli --li
expect $'-q' ase2heat-cli -q
# File names, after an option that names a file too.
expect $'-other.ase\nother.ase\npipe.ase\nscene.ase\ntrack.ase' ase2heat-cli ''
expect 'other.ase' ase2heat-cli scene.ase o
expect $'other.ase' ase2heat-cli -o ot
expect $'scene.ase' ase2heat-cli --svg s
# The shapes and groups of the file on the command line, each as --shape
# reads it and quoted for the shell: the name holding a backslash as
# --list-shapes writes it, since --shape would read \t as a tab.
expect "$(printf '%s\n' 'C:\\\\temp' 'Inner\ Wall' 'Line\*2\?' 'Line01' 'Pit/Lane' 'Walls' \
  "it\\'s" "\$'tab\\there'" | LC_ALL=C sort)" ase2heat-cli scene.ase --shape ''
expect 'Line01' ase2heat-cli scene.ase --shape Line0
expect 'Inner\ Wall' ase2heat-cli -q scene.ase --shape "'Inn"
expect 'Inner\ Wall' ase2heat-cli -q scene.ase --shape 'Inner\ W'
# After --shape-glob, a * ? or [ of a name stands for itself.
expect 'Line01'$'\n''Line\[\*\]2\[\?\]' ase2heat-cli scene.ase --shape-glob Line
# Every input's shapes, after options and their values; a FIFO is never
# opened (it would wait for a writer), nor the output or the picture.
expect 'Other' ase2heat-cli -o scene.ase other.ase --svg scene.ase pipe.ase --shape-glob ''
expect 'Other' ase2heat-cli -q other.ase --shape Line01 --shape-glob O
expect 'Other' ase2heat-cli -- -other.ase --shape-glob O
expect '' ase2heat-cli track.ase missing.ase --shape ''
# The value of --shape= in the same word.
expect 'Line01' ase2heat-cli scene.ase --shape = Line0

[ $failed -eq 0 ] || { echo "cli_completion_test: $failed cases failed"; exit 1; }
echo "cli_completion_test: passed"
