#!/usr/bin/env bash
# nuvek-explain's pages as a person sees them: renders the page of two fixture
# profiles with headless Chromium and checks that each loads, prints on A4, has
# a line in every plot area and one numbered marker per top contribution.
# The PNGs and PDFs stay in BUILD/explain-pages for a reviewer to look at.
# Usage: .ci/explain.sh [BUILD]   (default build/release, already built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
explain="$build/explain/nuvek-explain"
pages="$build/explain-pages"
rm -rf "$pages"
mkdir -p "$pages"
command -v chromium >/dev/null || { echo "chromium is missing (Debian package chromium)"; exit 1; }

sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)  # Chromium's sandbox refuses to run as root
render() {
    local profile=$(mktemp -d)
    chromium --headless --disable-gpu --no-first-run --disable-background-networking \
        --disable-component-update --disable-sync --user-data-dir="$profile" "${sandbox[@]}" \
        --hide-scrollbars "$@" 2>>"$pages/chromium.log"
    rm -rf "$profile"
}

top=10
for page in "surface:examples/surface.prof" "golden-thresholded:tests/fixtures/golden/surf_dx0.01_5.prof --threshold"; do
    name=${page%%:*}
    read -r -a args <<<"${page#*:}"
    "$explain" "${args[@]}" --top "$top" --html "$pages/$name.html" --json "$pages/$name.json"
    url="file://$(realpath "$pages/$name.html")"
    dom=$(render --dump-dom "$url")
    grep -q '<title>nuvek-explain: ' <<<"$dom" && grep -q '</table>' <<<"$dom" ||
        { echo "$name: the page did not load whole"; tail -n 20 "$pages/chromium.log"; exit 1; }
    render --window-size=1100,1900 --screenshot="$(realpath "$pages")/$name.png" "$url" >/dev/null
    render --no-pdf-header-footer --print-to-pdf="$(realpath "$pages")/$name.pdf" "$url" >/dev/null
    # A4 is 595 x 842 points; the whole page fits on at most two sheets.
    python3 - "$pages/$name.pdf" <<'PY'
import re, sys
pdf = open(sys.argv[1], "rb").read()
boxes = re.findall(rb"/MediaBox\s*\[\s*0 0 ([0-9.]+) ([0-9.]+)", pdf)
sheets = len(re.findall(rb"/Type\s*/Page(?!s)", pdf))
if not boxes or any(abs(float(w) - 595.3) > 1 or abs(float(h) - 841.9) > 1 for w, h in boxes):
    sys.exit(f"{sys.argv[1]}: not A4: {boxes}")
if not 1 <= sheets <= 2:
    sys.exit(f"{sys.argv[1]}: printed on {sheets} sheets")
print(f"{sys.argv[1]}: {sheets} A4 sheets")
PY
    python3 .ci/explain_check.py "$pages/$name.html" "$pages/$name.json" "$pages/$name.png" "$top"
done
if grep -E 'ERR_|Uncaught|net::' "$pages/chromium.log"; then
    echo "Chromium reported a loading error"; exit 1
fi
echo "pages, PNGs and PDFs in $pages"
