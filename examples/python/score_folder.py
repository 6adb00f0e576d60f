#!/usr/bin/env python3
"""Scores every profile in a folder and plots the one with the highest score.

    python3 score_folder.py FOLDER [--threshold] [--pattern '*.prof'] [--plot worst.png]

Prints path, mean and score for each scored file (tab-separated, as `nuvek`
prints them) and names the files that could not be scored on standard error.
Without --plot the plot opens in a window.
"""

import argparse
import pathlib
import sys

import nuvek


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("--threshold", action="store_true", help="stop the sum below 0.05, as nuvek --threshold")
    parser.add_argument("--pattern", default="*.prof", help="file names to score (default: *.prof)")
    parser.add_argument("--plot", metavar="PNG", help="write the plot to this file instead of showing it")
    args = parser.parse_args()

    paths = sorted(args.folder.rglob(args.pattern))
    results = nuvek.score_files(paths, threshold=args.threshold)
    for result in results:
        if result.status == "scored":
            print(f"{result.path}\t{result.mean:.6g}\t{result.score:.6g}")
        else:
            print(f"{result.path}: {result.status}: {result.message}", file=sys.stderr)
    scored = [result for result in results if result.status == "scored"]
    if not scored:
        print(f"no profile in {args.folder} could be scored", file=sys.stderr)
        return 1

    worst = max(scored, key=lambda result: result.score)
    analysis = nuvek.analyse(nuvek.load(worst.path), threshold=args.threshold)
    import matplotlib.pyplot as plt

    axes = nuvek.plot(analysis)
    axes[0].figure.suptitle(f"{worst.path}: score {worst.score:.6g}")
    if args.plot:
        axes[0].figure.savefig(args.plot, dpi=120, bbox_inches="tight")
    else:
        plt.show()
    return 0


if __name__ == "__main__":
    sys.exit(main())
