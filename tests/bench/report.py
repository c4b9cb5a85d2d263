#!/usr/bin/python3
"""Prints one workload's table from hyperfine's JSON, the peak memory of each command and
whether -j 1 and all cores wrote the same files.

usage: report.py WORKLOAD HYPERFINE.json PEAKS.tsv IDENTICAL.txt
Commands are named LABEL@CORES; each ratio is taken to "limit@CORES" of the same run."""
import json
import sys

workload, json_path, mem_path, same_path = sys.argv[1:5]
results = json.load(open(json_path))["results"]
peaks = dict(line.rstrip("\n").split("\t") for line in open(mem_path) if "\t" in line)
limits = {r["command"].rsplit("@", 1)[1]: r["median"] for r in results if r["command"].startswith("limit@")}

print("\n%s (medians of %d runs)\n" % (workload, len(results[0]["times"])))
print("| command | cores | median s | × limit | CPU s | cores busy | peak MiB |")
print("|---|---:|---:|---:|---:|---:|---:|")
for r in results:
    label, cores = r["command"].rsplit("@", 1)
    cpu = r["user"] + r["system"]
    peak = peaks.get(r["command"], "")
    peak = "%.0f" % (int(peak) / 1024) if peak.isdigit() else "?"
    print("| %s | %s | %.2f | %.2f | %.2f | %.2f | %s |" % (
        label, cores, r["median"], r["median"] / limits[cores], cpu, cpu / r["mean"], peak))
print("\n-j 1 and -j N outputs: %s" % open(same_path).read().strip())
