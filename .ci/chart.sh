#!/usr/bin/env bash
# nuvek-batch's control-chart page as a person sees it: a record of 10,000
# measurements (tests/chart_record.py) charted, the page rendered by headless
# Chromium, and .ci/chart_check.py's checks of the limit lines, every flagged
# point's mark and the table of flagged points against the page's JSON. The
# check is then shown to fail on a page that lost a mark. Run by the explain
# stage; the page, its PNG and PDF stay in BUILD/chart-pages.
# Usage: .ci/chart.sh [BUILD]   (default build/release, already built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
batch="$build/bin/nuvek-batch"
pages="$build/chart-pages"
rm -rf "$pages"
mkdir -p "$pages"
command -v chromium >/dev/null || { echo "chromium is missing (Debian package chromium)"; exit 1; }

sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)  # Chromium's sandbox refuses to run as root
render() {
    local profile
    profile=$(mktemp -d)
    chromium --headless --disable-gpu --no-first-run --disable-background-networking \
        --disable-component-update --disable-sync --user-data-dir="$profile" "${sandbox[@]}" \
        --hide-scrollbars --window-size=1100,1000 "$@" 2>>"$pages/chromium.log"
    rm -rf "$profile"
}

# check NAME: the rendered page against its JSON.
check() {
    local name=$1
    sed 's|</body>|<script src="chart_probe.js"></script></body>|' "$pages/$name.html" >"$pages/$name.probe.html"
    render --dump-dom "file://$(realpath "$pages/$name.probe.html")" >"$pages/$name.dom"
    sed -n 's|.*<pre id="probe">\(.*\)</pre>.*|\1|p' "$pages/$name.dom" | python3 -c \
        'import html, sys; sys.stdout.write(html.unescape(sys.stdin.read()))' >"$pages/$name.probe.json"
    [ -s "$pages/$name.probe.json" ] || { echo "$name: the probe found nothing"; tail -n 20 "$pages/chromium.log"; exit 1; }
    python3 .ci/chart_check.py "$pages/$name.html" "$pages/$name.json" "$pages/$name.png" "$pages/$name.probe.json"
}

cp .ci/chart_probe.js "$pages/"
python3 tests/chart_record.py "$batch" "$pages/record.sqlite" 10000
"$batch" --db "$pages/record.sqlite" --chart "$pages/long.html" --chart-json "$pages/long.json" --limit 13
url="file://$(realpath "$pages/long.html")"
grep -q '</table>' <<<"$(render --dump-dom "$url")" || { echo "the chart page did not load whole"; exit 1; }
render --screenshot="$(realpath "$pages")/long.png" "$url" >/dev/null
render --no-pdf-header-footer --print-to-pdf="$(realpath "$pages")/long.pdf" "$url" >/dev/null
check long

# The same check must catch a page whose red marks lost one dot.
python3 - "$pages/long.html" "$pages/lost-mark.html" <<'PY'
import re, sys
page = open(sys.argv[1], encoding="utf-8").read()
lost = re.sub(r'(<path class="flags f1"[^>]* d="M)[-0-9.]+ [-0-9.]+h0M', r"\1", page, count=1)
assert lost != page
open(sys.argv[2], "w", encoding="utf-8").write(lost)
PY
cp "$pages/long.json" "$pages/lost-mark.json"
cp "$pages/long.png" "$pages/lost-mark.png"
if check lost-mark >"$pages/lost-mark.check" 2>&1; then
    echo "chart_check passed a page that lost a mark:"; cat "$pages/lost-mark.check"; exit 1
fi
grep -q 'lie under no mark of their colour' "$pages/lost-mark.check" ||
    { echo "chart_check failed the page that lost a mark for another reason:"; cat "$pages/lost-mark.check"; exit 1; }
echo "a page that lost a mark fails the check, as it should"

if grep -E 'ERR_|Uncaught|net::' "$pages/chromium.log"; then
    echo "Chromium reported a loading error"; exit 1
fi
echo "the chart page, its PNG and PDF in $pages"
