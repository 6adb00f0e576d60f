#!/usr/bin/env bash
# One row of a large X3P surface, measured side by side in one run: wall time
# and peak memory (maximum resident set, from /usr/bin/time -v) of
# `nuvek-batch --row 2000` on a written surface of 4,000 x 4,000 points
# (heights as doubles, a waviness plus a roughness of random digits, so that
# the point data deflate about as little as a real scan's), with and without
# an MD5 of the point data in main.xml, and of `--rows 0-3999` (every row)
# with the checksum; then Python's nuvek.score(nuvek.load(path, row=2000,
# units="um")) where the builds have the module (Debian's python3 with
# python3-numpy), beside the bare `import nuvek`. Each case runs in turns with
# the build under test and a baseline build, five times; the best time and
# the largest peak are shown.
# Usage: bench/x3p_row.sh [build folder [baseline build folder]]
#   default build/release, and no baseline. The load (uptime) is printed
#   first and last: the figures mean little on a busy machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
baseline=${2:-}
if [ $# -eq 0 ]; then
  cmake --preset release >/dev/null && cmake --build --preset release >/dev/null
fi
if [ ! -x /usr/bin/time ]; then
  apt-get install -y time >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
uptime
python3 - "$build" "$baseline" "$work" <<'PY'
import hashlib, math, os, random, re, struct, subprocess, sys, time, zipfile, zlib

build, baseline, work = sys.argv[1], sys.argv[2], sys.argv[3]
size = 4000


def write_surface(path, checksum):
    """Rows of doubles in metres, streamed into the archive; main.xml last, once the MD5 is known."""
    rnd = random.Random(11)
    roughness = [rnd.gauss(0.0, 2e-7) for _ in range(1 << 16)]
    base = [5e-6 * math.sin(i / 97.0) for i in range(size)]
    md5 = hashlib.md5()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        with archive.open("bindata/data.bin", "w", force_zip64=True) as data:
            for r in range(size):
                tilt = 1e-6 * math.sin(r / 53.0)
                at = rnd.randrange(len(roughness) - size)
                row = struct.pack(f"<{size}d", *[b + tilt + n for b, n in zip(base, roughness[at:at + size])])
                md5.update(row)
                data.write(row)
        link = f"<MD5ChecksumPointData>{md5.hexdigest()}</MD5ChecksumPointData>" if checksum else ""
        axis = "<AxisType>I</AxisType><Increment>1e-06</Increment><Offset>0</Offset>"
        xml = ('<?xml version="1.0" encoding="UTF-8"?>\n'
               '<p:ISO5436_2 xmlns:p="http://www.opengps.eu/2008/ISO5436_2">'
               "<Record1><Revision>ISO5436 - 2000</Revision><FeatureType>SUR</FeatureType><Axes>"
               f"<CX>{axis}</CX><CY>{axis}</CY>"
               "<CZ><AxisType>A</AxisType><DataType>D</DataType><Increment>1</Increment><Offset>0</Offset></CZ>"
               "</Axes></Record1>"
               f"<Record3><MatrixDimension><SizeX>{size}</SizeX><SizeY>{size}</SizeY><SizeZ>1</SizeZ>"
               f"</MatrixDimension><DataLink><PointDataLink>bindata/data.bin</PointDataLink>{link}</DataLink>"
               "</Record3><Record4><ChecksumFile>md5checksum.hex</ChecksumFile></Record4></p:ISO5436_2>\n").encode()
        archive.writestr("main.xml", xml)
        archive.writestr("md5checksum.hex", f"{hashlib.md5(xml).hexdigest()} *main.xml\n")
    return path


def measure(program, args, env=None):
    """Wall time (s) and peak resident set (MB) of one run; the output, for the comparison."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-v", program] + args, capture_output=True, text=True, env=env)
    wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{program} {' '.join(args)} failed ({done.returncode}): {done.stderr}")
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1)) / 1024
    return wall, peak, done.stdout


surfaces = {"with checksum": write_surface(os.path.join(work, "sum.x3p"), True),
            "no checksum": write_surface(os.path.join(work, "plain.x3p"), False)}
print(f"{size} x {size} doubles: {os.path.getsize(surfaces['with checksum']) / 2**20:.0f} MB deflated "
      f"of {size * size * 8 / 2**20:.0f} MB")
batch = ["--units", "um", "--quiet"]
cases = [("--row 2000, " + label, None, batch + ["--row", "2000", path]) for label, path in surfaces.items()]
cases.append(("--rows 0-3999, with checksum", None, batch + ["--rows", "0-3999", surfaces["with checksum"]]))
builds = [("build", build)]
if baseline:
    builds.append(("baseline", baseline))
python = "/usr/bin/python3"
if all(os.path.isdir(f"{folder}/python/nuvek") for _, folder in builds):
    row = "import sys, nuvek; print(nuvek.score(nuvek.load(sys.argv[1], row=2000, units='um')))"
    for label, path in surfaces.items():
        cases.append(("Python row=2000, " + label, python, ["-c", row, path]))
    cases.append(("Python import nuvek alone", python, ["-c", "import nuvek"]))
print(f"{'case':32} {'program':9} {'best s':>7} {'peak MB':>8}")
for label, interpreter, args in cases:
    outputs = {}
    figures = {name: ([], []) for name, _ in builds}
    for _ in range(5):
        for name, folder in builds:
            env = dict(os.environ, PYTHONPATH=f"{folder}/python")
            wall, peak, out = measure(interpreter or f"{folder}/bin/nuvek-batch", args, env)
            figures[name][0].append(wall)
            figures[name][1].append(peak)
            outputs[name] = out
    for name, (walls, peaks) in figures.items():
        print(f"{label:32} {name:9} {min(walls):7.3f} {max(peaks):8.1f}")
    if len(set(outputs.values())) != 1:
        sys.exit(f"{label}: the builds' rows differ")
# What bounds a row read with a checksum: the point data inflated on one thread
# (zlib, as the reader's) and their MD5 (OpenSSL's, as the reader's), each alone.
with zipfile.ZipFile(surfaces["with checksum"]) as archive:
    entry = archive.getinfo("bindata/data.bin")
with open(surfaces["with checksum"], "rb") as f:
    f.seek(entry.header_offset)
    header = f.read(30)
    f.seek(entry.header_offset + 30 + int.from_bytes(header[26:28], "little") + int.from_bytes(header[28:30], "little"))
    deflated = f.read(entry.compress_size)
inflate, digest = [], []
for _ in range(5):
    start = time.perf_counter()
    inflater, inflated = zlib.decompressobj(-15), []
    for at in range(0, len(deflated), 1 << 18):
        inflated.append(inflater.decompress(deflated[at:at + (1 << 18)]))
    inflate.append(time.perf_counter() - start)
    start = time.perf_counter()
    md5 = hashlib.md5()
    for piece in inflated:
        md5.update(piece)
    digest.append(time.perf_counter() - start)
    del inflated
print(f"{'point data inflated alone':32} {'zlib':9} {min(inflate):7.3f}")
print(f"{'their MD5 alone':32} {'OpenSSL':9} {min(digest):7.3f}")
print("target for --row 2000: at most 0.25 s and 40 MB")
PY
uptime
