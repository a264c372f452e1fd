#!/bin/bash
# The translations against the source: the committed template holds exactly
# the texts the source marks, every shipped catalogue is valid and translates
# all of them, and the desktop entry and metainfo come out translated.
# A stale template or catalogue fails here by name, instead of showing up as
# an English label in a translated window.
# Meson runs it with: source dir, build dir, meson. Prints TAP; every check
# runs even after a failure.
set -u
source=$1 build=$2 meson=$3
app_id=org.korvane.Browser

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-catalogues.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/tap.sh"

# expect_empty DESCRIPTION OUTPUT: passes when OUTPUT is empty, shows it when not.
expect_empty() { if [ -z "$2" ]; then pass "$1"; else fail "$1" "$2"; fi; }

# po_query MODE FILE...: the entries of catalogues, one a line, texts in their
# PO spelling so that a line break stays "\n" on one line.
#   absent A B: each text of A that B lacks, with where A has it from
#   unfinished POT PO: each text of POT that PO misses, leaves empty or marks fuzzy
#   msgstr PO MSGID: the translation of MSGID
po_query() {
    python3 - "$@" <<'PY'
import sys

def entries(path):
    """Yields dicts with ctxt, id, plural, strs, flags, refs, obsolete."""
    entry, key = None, None
    def finish():
        if entry is not None and "id" in entry:
            yield entry
    for raw in open(path, encoding="utf-8"):
        line = raw.rstrip("\n")
        obsolete = line.startswith("#~")
        if obsolete:
            line = line[2:].lstrip()
        if not line:
            yield from finish()
            entry, key = None, None
            continue
        if entry is None:
            entry = {"ctxt": None, "strs": {}, "flags": set(), "refs": [], "obsolete": False}
        if obsolete:
            entry["obsolete"] = True
        if line.startswith("#,"):
            entry["flags"].update(f.strip() for f in line[2:].split(","))
        elif line.startswith("#:"):
            entry["refs"] += line[2:].split()
        elif line.startswith("#"):
            pass
        elif line.startswith('"'):
            value = line[1:-1]
            if key[0] == "str":
                entry["strs"][key[1]] += value
            else:
                entry[key] += value
        else:
            word, _, rest = line.partition(" ")
            value = rest[1:-1]
            if word.startswith("msgstr"):
                index = int(word[7:-1]) if "[" in word else 0
                key = ("str", index)
                entry["strs"][index] = value
            else:
                key = {"msgctxt": "ctxt", "msgid": "id", "msgid_plural": "plural"}[word]
                entry[key] = value
    yield from finish()

def key(entry):
    return entry["id"] if entry["ctxt"] is None else entry["ctxt"] + "\\004" + entry["id"]

def live(path):
    return [e for e in entries(path) if not e["obsolete"] and e["id"] != ""]

mode, *args = sys.argv[1:]
if mode == "absent":
    known = {key(e) for e in live(args[1])}
    for e in live(args[0]):
        if key(e) not in known:
            print(f'"{key(e)}"' + (f' ({e["refs"][0]})' if e["refs"] else ""))
elif mode == "unfinished":
    shipped = {key(e): e for e in live(args[1])}
    for e in live(args[0]):
        got = shipped.get(key(e))
        where = e["refs"][0] if e["refs"] else "?"
        if got is None:
            print(f'missing: "{key(e)}" ({where})')
        elif "fuzzy" in got["flags"]:
            print(f'fuzzy: "{key(e)}" ({where})')
        elif not got["strs"] or any(s == "" for s in got["strs"].values()):
            print(f'untranslated: "{key(e)}" ({where})')
elif mode == "msgstr":
    for e in live(args[0]):
        if key(e) == args[1]:
            print(e["strs"].get(0, ""))
PY
}

pot=$source/po/korvane.pot
mapfile -t languages < <(grep -v '^#' "$source/po/LINGUAS" | grep -v '^[[:space:]]*$')

# ---- The template against the source

# The pot target writes into the source tree, so it runs in a copy; the build
# makes the template with its own xgettext options, and the same copy's build
# makes the translated desktop entry and metainfo from a clean start.
copy=$work/source
mkdir -p "$copy"
tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$copy" -xf -
check "meson setup of a copy" "$meson" setup "$work/build" "$copy" -Dtests=false
check "ninja korvane-pot" ninja -C "$work/build" korvane-pot
fresh=$copy/po/korvane.pot

# Texts are compared, not files: the creation date and line numbers change all the time.
expect_empty "po/korvane.pot has every text the source marks (ninja korvane-pot adds them)" \
    "$(po_query absent "$fresh" "$pot")"
expect_empty "po/korvane.pot has no text the source dropped (ninja korvane-pot removes them)" \
    "$(po_query absent "$pot" "$fresh")"

# ---- LINGUAS and the catalogues in po/

listed=$(printf '%s\n' "${languages[@]}" | sort)
present=$(cd "$source/po" && ls -- *.po 2>/dev/null | sed 's/\.po$//' | sort)
expect_empty "LINGUAS lists every catalogue in po/" "$(comm -13 <(echo "$listed") <(echo "$present"))"
expect_empty "every language in LINGUAS has its catalogue" \
    "$(comm -23 <(echo "$listed") <(echo "$present"))"

# Plural forms each language needs: Arabic six, Russian three, Chinese and
# Japanese one; the others, Hebrew among them, two.
declare -A nplurals=([ar]=6 [ru]=3 [zh_CN]=1 [ja]=1)

for language in "${languages[@]}"; do
    po=$source/po/$language.po
    [ -f "$po" ] || continue
    check "$language: msgfmt --check" msgfmt --check -o /dev/null "$po"

    header=$(msgattrib --no-wrap -o - "$po" 2>/dev/null | sed -n '1,/^$/p')
    problems=""
    grep -qF "\"Language: $language\\n\"" <<<"$header" || problems+="no Language: $language"$'\n'
    grep -qF '"Content-Type: text/plain; charset=UTF-8\n"' <<<"$header" ||
        problems+="no Content-Type with charset=UTF-8"$'\n'
    grep -qF "\"Plural-Forms: nplurals=${nplurals[$language]:-2};" <<<"$header" ||
        problems+="Plural-Forms must have nplurals=${nplurals[$language]:-2}"$'\n'
    expect_empty "$language: header" "${problems%$'\n'}"

    expect_empty "$language: translates every text of po/korvane.pot (ninja korvane-update-po, then translate)" \
        "$(po_query unfinished "$pot" "$po")"
    expect_empty "$language: holds no text the template lacks (ninja korvane-update-po)" \
        "$(po_query absent "$po" "$pot")"

    mo=$build/po/$language/LC_MESSAGES/korvane.mo
    [ -s "$mo" ] && pass "$language: the build makes ${mo#"$build/"}" ||
        fail "$language: the build makes ${mo#"$build/"}"
done

# ---- The desktop entry and metainfo of a clean build

desktop=$work/build/data/$app_id.desktop
metainfo=$work/build/data/$app_id.metainfo.xml
check "ninja builds the desktop entry and metainfo" \
    ninja -C "$work/build" "data/$app_id.desktop" "data/$app_id.metainfo.xml"
check "desktop-file-validate accepts the translated entry" desktop-file-validate "$desktop"
entry_key() { sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$1"'=//p}' "$desktop" | head -n1; }
for language in "${languages[@]}"; do
    po=$source/po/$language.po
    [ -f "$po" ] || continue
    problems=""
    while IFS='|' read -r field msgid; do
        wanted=$(po_query msgstr "$po" "$msgid")
        got=$(entry_key "$field\\[$language\\]")
        [ -n "$wanted" ] && [ "$got" = "$wanted" ] ||
            problems+="$field[$language]=$got, the catalogue has \"$wanted\""$'\n'
    done <<FIELDS
GenericName|File Browser
Comment|Browse and manage your files and folders
Keywords|folder;files;manager;explorer;browser;directory;trash;
FIELDS
    expect_empty "$language: the desktop entry carries the translated fields" "${problems%$'\n'}"

    summary=$(po_query msgstr "$po" "Browse and manage your files and folders")
    grep -qF "<summary xml:lang=\"$language\">$summary</summary>" "$metainfo" &&
        pass "$language: the metainfo carries the translated summary" ||
        fail "$language: the metainfo carries the translated summary" \
            "no <summary xml:lang=\"$language\">$summary</summary>"
done

echo "1..$count"
[ "$failures" -eq 0 ]
