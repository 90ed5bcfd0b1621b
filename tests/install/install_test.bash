#!/bin/bash
# Installs the build into a temporary prefix and checks it the way the desktop, software centres,
# systemd, man and bash will read it; and the Debian package, when `cpack -G DEB` made one from
# this very build. A checker that is not installed is named and skipped.
set -uo pipefail
build="$1"
version="$2"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null || exit 1
program="$prefix/bin/dizerud"
status=0
fail() {
    echo "FAIL: $*"
    status=1
}
have() {
    command -v "$1" >/dev/null 2>&1 && return 0
    echo "$1 not found (package $2): not checked"
    return 1
}

files=(bin/dizerud share/applications/dizerud.desktop share/icons/hicolor/scalable/apps/dizerud.svg
    share/metainfo/com.zozuror.Dizerud.metainfo.xml share/man/man1/dizerud.1
    share/bash-completion/completions/dizerud lib/systemd/user/dizerud.service)
for f in "${files[@]}"; do
    [ -f "$prefix/$f" ] || fail "missing: $f"
done
[ -x "$program" ] || fail "not executable: bin/dizerud"

if have desktop-file-validate desktop-file-utils; then
    desktop-file-validate "$prefix/share/applications/dizerud.desktop" || fail "desktop entry"
fi
if have appstreamcli appstream; then
    appstreamcli validate --no-net "$prefix/share/metainfo/com.zozuror.Dizerud.metainfo.xml" \
        >"$tmp/appstream" 2>&1 || { cat "$tmp/appstream"; fail "metainfo"; }
fi

# The unit runs the installed program; systemd's own checker has no complaint about it (it warns
# without failing, so its words are what count).
unit="$prefix/lib/systemd/user/dizerud.service"
grep -qx "ExecStart=$program run" "$unit" || fail "the unit does not run $program: $(grep ExecStart "$unit")"
if have systemd-analyze systemd; then
    # It also looks up the unit's documentation: the page installed beside it.
    MANPATH="$prefix/share/man:" systemd-analyze verify "$unit" 2>&1 | grep dizerud >"$tmp/verify"
    [ -s "$tmp/verify" ] && { cat "$tmp/verify"; fail "systemd-analyze verify"; }
fi

page="$prefix/share/man/man1/dizerud.1"
if have groff groff-base; then
    LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>"$tmp/groff"
    [ -s "$tmp/groff" ] && { cat "$tmp/groff"; fail "the man page has roff warnings"; }
fi

# Every command of --help, and every action and option its own help shows, is in the man page and
# is offered by the completion.
source "$prefix/share/bash-completion/completions/dizerud" || fail "completion does not load"
offers() { # offers WORD COMMAND-LINE-WORDS...: WORD completes from its first letter after them
    local want=$1
    shift
    COMP_WORDS=("$program" "$@" "${want:0:1}")
    COMP_CWORD=${#COMP_WORDS[@]}
    ((COMP_CWORD--))
    COMPREPLY=()
    _dizerud
    printf '%s\n' "${COMPREPLY[@]}" | grep -qxF -- "$want"
}
commands=$("$program" --help | sed -n '/^Commands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
[ -n "$commands" ] || fail "no commands in --help"
for command in $commands; do
    grep -q "^\.SS \"\?$command\b" "$page" || fail "man page: no section for $command"
    offers "$command" || fail "completion: no $command"
    while read -r usage; do
        set -- $usage
        shift 3 # "Usage: dizerud [options]"
        [ "${1:-}" = "$command" ] || continue
        shift
        action=""
        case ${1:-} in [a-z]*)
            for a in ${1//|/ }; do
                offers "$a" "$command" || fail "completion: no $a after $command"
            done
            action=${1%%|*}
            shift
            ;;
        esac
        for word in "$@"; do
            word=${word#[}
            word=${word%]}
            case $word in --*)
                offers "$word" "$command" $action || fail "completion: no $word after $command $action"
                grep -qF -- "${word//-/\\-}" "$page" || fail "man page: no $word"
                ;;
            esac
        done
    done < <("$program" "$command" --help | grep 'dizerud \[options\]')
done

# A server's name is completed from the program's own list, spaces and all.
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/config" XDG_DATA_HOME="$tmp/home/data"
unset DBUS_SESSION_BUS_ADDRESS
name=$("$program" server add http://a.test/dav/ 2>/dev/null)
"$program" server rename "$name" "Home Server" >/dev/null 2>&1 || fail "server rename"
offers "Home Server" server trust || fail "completion: no server name after server trust"
offers "Home Server" delete || fail "completion: no server name after delete"

# The package made from this build, if any: its files, its unit and what it depends on.
deb=$(ls -t "$build"/dizerud_*.deb 2>/dev/null | head -n 1)
if [ -n "$deb" ] && [ "$deb" -nt "$build/dizerud" ] && have dpkg-deb dpkg; then
    dpkg-deb -c "$deb" | awk '{ print $6 }' >"$tmp/deb-files"
    for f in "${files[@]}"; do
        grep -qx "./usr/$f" "$tmp/deb-files" || fail "package: missing /usr/$f"
    done
    [ "$(dpkg-deb -f "$deb" Package)" = dizerud ] || fail "package: wrong name"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package: version is not $version"
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in libqt6core6 libqt6network6 libqt6dbus6 libqt6widgets6 libqt6keychain1; do
        [[ $depends == *"$lib "* ]] || fail "package: does not depend on $lib: $depends"
    done
    dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/systemd/user/dizerud.service |
        grep -qx "ExecStart=/usr/bin/dizerud run" || fail "package: the unit does not run /usr/bin/dizerud"
else
    echo "no package made from this build (cpack -G DEB): not checked"
fi
exit $status
