#!/usr/bin/env bash
# Makes the sample update packages of packages/ (except korven9_102.zip, see README.md).
# ZIP with bsdtar, LZH with jlha from jlha-utils. Each package holds sub-folders so that an
# unpack and copy of folders is exercised. Then signs every package of packages/ (NAME.minisig
# beside it) with the TEST KEY in keys/ (minisign). Run from anywhere; the packages and their
# signatures are committed. `make-packages.sh --sign-only [DATA]` signs the packages as they
# stand: those of this folder, or of a copy of the sample data in DATA (its packages/ against its
# filelist.txt), as scripts/screenshots does for packages it makes larger.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
data="$here"
if [ "${1:-}" = "--sign-only" ] && [ -n "${2:-}" ]; then
    data="$(cd "$2" && pwd)"
fi
out="$data/packages"

# "ID PRODUCT" of the entry of filelist.txt that names package $1, split as the server splits
# the record line (a code page 932 byte 0x5C may be the second half of a character).
entry_of() {
    php -r 'require $argv[1];
        foreach (data_lines("filelist.txt") as $line) {
            $f = record_fields($line, "\\");
            if (count($f) >= 13 && $f[7] === $argv[2]) { echo $f[0], " ", $f[2]; exit(0); }
        }
        exit(1);' "$here/../lib/common.php" "$1"
}

# Signatures in minisign's default (prehashed) form, each bound to its entry by the trusted
# comment "file:NAME<TAB>id:ID<TAB>product:PRODUCT", as the maker signs (README.md, "Signed
# packages"). The comments are fixed and Ed25519 signatures deterministic, so signing an
# unchanged package again gives the same file.
sign_packages() {
    local file name entry
    for file in "$out"/*; do
        case "$file" in *.minisig) continue ;; esac
        name="$(basename "$file")"
        entry="$(QX_SERVER_DATA="$data" entry_of "$name")" ||
            { echo "make-packages.sh: no entry of filelist.txt names $name" >&2; exit 1; }
        minisign -S -s "$here/keys/test.key" -m "$file" -x "$file.minisig" \
            -c "signature from the TEST KEY of the reference server" \
            -t "$(printf 'file:%s\tid:%s\tproduct:%s' "$name" "${entry% *}" "${entry#* }")" >/dev/null
    done
}

if [ "${1:-}" = "--sign-only" ]; then
    sign_packages
    exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# package NAME FILE=TEXT...: the texts are written with CR LF, as the products' files are.
package() {
    local name="$1"
    shift
    local dir="$work/${name%.*}"
    mkdir -p "$dir"
    local entry
    for entry in "$@"; do
        mkdir -p "$dir/$(dirname "${entry%%=*}")"
        printf '%s\r\n' "${entry#*=}" >"$dir/${entry%%=*}"
    done
    rm -f "$out/$name"
    case "$name" in
    *.zip) (cd "$dir" && bsdtar -a -cf "$out/$name" *) ;;
    *.lzh) (cd "$dir" && jlha a "$out/$name" * >/dev/null) ;;
    esac
}

package korven9_101.zip \
    "korven9/readme.txt=Korven9 update 101" \
    "korven9/bin/solid.cfg=solid=2"
package Symbol_UpDate_korven9_103.lzh \
    "korven9/symbol/symbols.txt=Korven9 symbols 103"
package korven9_104.zip \
    "korven9/extra/helper.txt=Korven9 helper 104"
package lintra_201.lzh \
    "lintra/readme.txt=Lintra update 201" \
    "lintra/csv/format.txt=csv=1"
package lintra_202.lzh \
    "lintra/verify/verify.txt=Lintra verify 202"
package morvane_301.zip \
    "morvane/view/display.txt=Morvane display 301"
package draxel_401.zip \
    "draxel/link/link.txt=Draxel link 401"
# The tool's own update to ver1.04 comes in two packages, both titled ver1.04 in filelist.txt
# (the tool's question names the first one offered): 1000, then 1001 (the later apply order),
# which leaves the build name "ver1.04" in version.txt.
package qxtool_1000.zip \
    "qxtool/version.txt=ver1.04 part 1"
package qxtool_1001.zip \
    "qxtool/version.txt=ver1.04" \
    "qxtool/doc/changes.txt=ver1.04 changes"

sign_packages
