#!/bin/bash
# Makes a folder of real documents for the index's cost: the text files of /usr/share/doc,
# compressed ones unpacked, none over 1 MB, each named .txt, under DEST/docs.
#   make_doc_folder.sh DEST
set -euo pipefail
dest=${1:?usage: make_doc_folder.sh DEST}
rm -rf "$dest/docs"
mkdir -p "$dest/docs"
cd /usr/share/doc
find . -type f \( -name '*.gz' -o -exec sh -c 'file -b --mime-type "$1" | grep -q "^text/"' _ {} \; \) -print0 |
    while IFS= read -r -d '' f; do
        out="$dest/docs/${f#./}"
        out="${out%.gz}.txt"
        mkdir -p "$(dirname "$out")"
        if [[ $f == *.gz ]]; then
            gzip -dc "$f" > "$out" 2>/dev/null || { rm -f "$out"; continue; }
            file -b --mime-type "$out" | grep -q '^text/' || { rm -f "$out"; continue; }
        else
            cp "$f" "$out"
        fi
        [[ $(stat -c %s "$out") -le 1048576 ]] || rm -f "$out"
    done
echo "$(find "$dest/docs" -type f | wc -l) files, $(du -sh --apparent-size "$dest/docs" | cut -f1)"
