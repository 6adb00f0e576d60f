#!/usr/bin/env bash
# nuvek-explain's pages as a person sees them: renders the pages of three fixture
# profiles and of a generated profile of 1.2 million samples with headless
# Chromium and checks that each loads, prints on A4, has a line in every plot
# area, one numbered marker per top contribution, a close-up with its marker
# for each of the largest three, and rank labels clear of each other, of the
# markers and of the signal (.ci/explain_check.py). The check is then shown to
# fail on the long page drawn without its close-ups.
# The pages, PNGs and PDFs stay in BUILD/explain-pages for a reviewer to look at.
# Usage: .ci/explain.sh [BUILD]   (default build/release, already built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
explain="$build/bin/nuvek-explain"
pages="$build/explain-pages"
rm -rf "$pages"
mkdir -p "$pages"
command -v chromium >/dev/null || { echo "chromium is missing (Debian package chromium)"; exit 1; }

sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)  # Chromium's sandbox refuses to run as root
window=1100,2900  # tall enough for the whole page, close-ups and table included
render() {
    local profile
    profile=$(mktemp -d)
    chromium --headless --disable-gpu --no-first-run --disable-background-networking \
        --disable-component-update --disable-sync --user-data-dir="$profile" "${sandbox[@]}" \
        --hide-scrollbars --window-size="$window" "$@" 2>>"$pages/chromium.log"
    rm -rf "$profile"
}

# A long profile: slow waves, a ripple, noise and one spike of 0.8 that the
# weighting all but removes from the bands; the measured-profile panel shows it.
python3 - "$pages/long.prof" <<'PY'
import math, random, sys
random.seed(7)
with open(sys.argv[1], "w") as out:
    for i in range(1_200_000):
        x = i * 0.01
        y = (0.4 * math.sin(x / 97) + 0.05 * math.sin(x / 3.1) + 0.02 * math.sin(x / 0.37)
             + random.gauss(0, 0.004) + (0.8 if i == 700_003 else 0))
        out.write(f"{x:.2f} {y:.6f}\n")
PY

# check NAME TOP ZOOM: the rendered page against its JSON, as explain_check.py sees it.
check() {
    local name=$1 top=$2 zoom=$3 url
    url="file://$(realpath "$pages/$name.html")"
    sed 's|</body>|<script src="explain_probe.js"></script></body>|' "$pages/$name.html" >"$pages/$name.probe.html"
    render --dump-dom "file://$(realpath "$pages/$name.probe.html")" >"$pages/$name.dom"
    sed -n 's|.*<pre id="probe">\(.*\)</pre>.*|\1|p' "$pages/$name.dom" | python3 -c \
        'import html, sys; sys.stdout.write(html.unescape(sys.stdin.read()))' >"$pages/$name.probe.json"
    [ -s "$pages/$name.probe.json" ] || { echo "$name: the probe found nothing"; tail -n 20 "$pages/chromium.log"; exit 1; }
    python3 .ci/explain_check.py "$pages/$name.html" "$pages/$name.json" "$pages/$name.png" "$top" "$zoom" \
        "$pages/$name.probe.json"
}

cp .ci/explain_probe.js "$pages/"
top=10
# surf_dx0.005_4's ranks once sat on its signal; the long page's bands are dense blocks.
for page in "surface:examples/surface.prof" "golden-thresholded:tests/fixtures/golden/surf_dx0.01_5.prof --threshold" \
    "golden-dense:tests/fixtures/golden/surf_dx0.005_4.prof" "long:$pages/long.prof"; do
    name=${page%%:*}
    read -r -a args <<<"${page#*:}"
    "$explain" "${args[@]}" --top "$top" --html "$pages/$name.html" --json "$pages/$name.json"
    url="file://$(realpath "$pages/$name.html")"
    dom=$(render --dump-dom "$url")
    grep -q '<title>nuvek-explain: ' <<<"$dom" && grep -q '</table>' <<<"$dom" ||
        { echo "$name: the page did not load whole"; tail -n 20 "$pages/chromium.log"; exit 1; }
    render --screenshot="$(realpath "$pages")/$name.png" "$url" >/dev/null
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
    check "$name" "$top" 3
done

# The same check must catch a long page without its close-ups.
# A surface, --rows: the score-by-row chart (one mark a row, refused rows
# marked, the worst highlighted) and the worst row's own panels below it.
PYTHONPATH=tests/python python3 - "$pages/surface.x3p" <<'PY'
import math, random, sys
from x3p_writer import write_x3p
random.seed(11)
nx, ny = 1500, 40
heights, valid = [], []
for r in range(ny):
    for i in range(nx):
        x = i * 0.02
        heights.append(1e-3 * (0.4 * math.sin(x / 9 + r / 3) + 0.05 * math.sin(x * 1.3)
                               + 0.01 * math.sin(x * 9) * (1 + r / 10) + random.gauss(0, 0.002)))
        valid.append(random.random() > 0.01)
for r in (5, 17, 30):  # a run longer than --fill 5: refused
    for i in range(400, 420):
        valid[r * nx + i] = False
write_x3p(sys.argv[1], heights, feature="SUR", rows=ny, step=0.02e-3, valid=valid)
PY
"$explain" "$pages/surface.x3p" --units mm --rows all --fill 5 --top "$top" --html "$pages/rows.html" \
    --json "$pages/rows.json"
python3 -c 'import json, sys; json.dump(json.load(open(sys.argv[1]))["worst_row"], open(sys.argv[2], "w"))' \
    "$pages/rows.json" "$pages/rows-worst.json"
window=1100,4200  # the chart and the table of rows above the worst row's page
render --screenshot="$(realpath "$pages")/rows.png" "file://$(realpath "$pages/rows.html")" >/dev/null
sed 's|</body>|<script src="explain_probe.js"></script></body>|' "$pages/rows.html" >"$pages/rows.probe.html"
render --dump-dom "file://$(realpath "$pages/rows.probe.html")" |
    sed -n 's|.*<pre id="probe">\(.*\)</pre>.*|\1|p' |
    python3 -c 'import html, sys; sys.stdout.write(html.unescape(sys.stdin.read()))' >"$pages/rows.probe.json"
python3 .ci/surface_check.py "$pages/rows.json" "$pages/rows.png" "$pages/rows.probe.json"
python3 .ci/explain_check.py "$pages/rows.html" "$pages/rows-worst.json" "$pages/rows.png" "$top" 3 \
    "$pages/rows.probe.json"
window=1100,2900

"$explain" "$pages/long.prof" --top "$top" --zoom 0 --html "$pages/long-no-closeups.html" \
    --json "$pages/long-no-closeups.json"
render --screenshot="$(realpath "$pages")/long-no-closeups.png" "file://$(realpath "$pages/long-no-closeups.html")" \
    >/dev/null
if check long-no-closeups "$top" 3 >"$pages/long-no-closeups.check" 2>&1; then
    echo "explain_check passed a page without close-ups:"; cat "$pages/long-no-closeups.check"; exit 1
fi
grep -q 'close-ups \[\] differ' "$pages/long-no-closeups.check" ||
    { echo "explain_check failed the page without close-ups for another reason:"; cat "$pages/long-no-closeups.check"; exit 1; }
echo "a page without close-ups fails the check, as it should"

if grep -E 'ERR_|Uncaught|net::' "$pages/chromium.log"; then
    echo "Chromium reported a loading error"; exit 1
fi
echo "pages, PNGs and PDFs in $pages"
