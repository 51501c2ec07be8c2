#!/usr/bin/env python3
"""Times the report tool against `wc -l` on generated traces (scripts/bench).

    bench-report-tool.py TOOL GENERATOR DIR SIZE_MB... [--runs N]

For each size: writes DIR/trace-SIZE.txt with the trace generator (the real
library: a main thread and three workers, microsecond stamps, thread
records) unless it is there already, reads it once to warm the page cache,
then times `wc -l`, the text summary and every output together, N runs each
interleaved, and prints the medians, the throughput ratios to `wc -l`, the
tool's peak resident set (wait4 of the child) and the page's size, then
whether each of the tool's bounds is met.
"""
import os
import statistics
import subprocess
import sys
import time


def run_once(argv):
    """Wall seconds and peak RSS (MiB) of one run of argv, output dropped."""
    # posix_spawn (vfork in glibc): the child's peak is the tool's own, not
    # that of a copy of this interpreter.
    null = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
            (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=null)
    _, status, usage = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"{argv[0]} exited with {code}")
    return seconds, usage.ru_maxrss / 1024.0  # KiB on Linux


def generate(generator, path, size_mb):
    if os.path.exists(path) and os.path.getsize(path) >= size_mb * 1_000_000:
        return
    env = dict(os.environ, KORTRACE_ACTIVE="all", KORTRACE_OUTPUT=path,
               ZEMAPCS_TracesTimePrecision="us", ZEMAPCS_TracesThreads="1")
    if os.path.exists(path):
        os.remove(path)
    subprocess.run([generator, str(size_mb * 1_000_000), "3"], env=env, check=True,
                   stdout=subprocess.DEVNULL)


def main():
    args = sys.argv[1:]
    runs = 5
    if "--runs" in args:
        i = args.index("--runs")
        runs = int(args[i + 1])
        del args[i:i + 2]
    tool, generator, directory, sizes = args[0], args[1], args[2], [int(s) for s in args[3:]]
    os.makedirs(directory, exist_ok=True)
    print(f"cores: {os.cpu_count()}, load average: {os.getloadavg()[0]:.1f}, runs: {runs} (median)")
    print(f"{'trace':>8} {'wc -l':>8} {'summary':>8} {'ratio':>6} {'all out':>8} {'ratio':>6} "
          f"{'all/sum':>7} {'RSS sum':>8} {'RSS all':>8} {'HTML':>8}")
    peaks = []  # (size, RSS of every output, RSS of the summary)
    results = []  # (size, summary's ratio to wc -l, all / summary, page MB)
    for size_mb in sizes:
        trace = os.path.join(directory, f"trace-{size_mb}.txt")
        generate(generator, trace, size_mb)
        out = os.path.join(directory, f"out-{size_mb}")
        os.makedirs(out, exist_ok=True)
        html = os.path.join(out, "report.html")
        commands = {
            "wc": ["wc", "-l", trace],
            "summary": [tool, trace],
            "all": [tool, "--summary", "--csv", os.path.join(out, "csv"), "--html", html,
                    "--trace-json", os.path.join(out, "trace.json"), trace],
        }
        run_once(commands["wc"])  # the page cache
        times = {name: [] for name in commands}
        rss = {name: 0.0 for name in commands}
        for _ in range(runs):
            for name, argv in commands.items():
                seconds, mib = run_once(argv)
                times[name].append(seconds)
                rss[name] = max(rss[name], mib)
        med = {name: statistics.median(t) for name, t in times.items()}
        mb = os.path.getsize(trace) / 1e6
        print(f"{mb:>6.0f}MB {med['wc']:>7.3f}s {med['summary']:>7.3f}s "
              f"{med['wc'] / med['summary']:>5.2f}x {med['all']:>7.3f}s {med['wc'] / med['all']:>5.2f}x "
              f"{med['all'] / med['summary']:>6.2f}x {rss['summary']:>6.1f}MB {rss['all']:>6.1f}MB "
              f"{os.path.getsize(html) / 1e6:>6.2f}MB")
        peaks.append((mb, rss["all"], rss["summary"]))
        results.append((mb, med["wc"] / med["summary"], med["all"] / med["summary"], os.path.getsize(html) / 1e6))
    print("ratio: the tool's throughput against wc -l's on the same file (page cache);"
          " all/sum: every output's time over the summary's")
    if len(peaks) > 1:
        (small, small_rss, small_sum), (large, large_rss, large_sum) = peaks[0], peaks[-1]
        print(f"RSS of every output: {large_rss - small_rss:+.1f} MB from {small:.0f} MB to {large:.0f} MB"
              f" (the summary's: {large_sum - small_sum:+.1f} MB)")
    # The bounds: the summary of the largest trace at 0.2x wc -l's throughput or more, every
    # output in at most twice the summary's time, the page under 5 MB, and RSS growing by
    # less than 10 MB from the smallest trace to the largest.
    def verdict(ok):
        return "met" if ok else "MISSED"
    largest = results[-1]
    checks = [(f"summary of {largest[0]:.0f} MB >= 0.2x wc -l", largest[1] >= 0.2)]
    checks += [(f"all / summary <= 2x at {mb:.0f} MB", both <= 2.0) for mb, _, both, _ in results]
    checks += [(f"page < 5 MB at {mb:.0f} MB", page < 5.0) for mb, _, _, page in results]
    if len(peaks) > 1:
        checks.append(("RSS growth < 10 MB", max(large_rss - small_rss, large_sum - small_sum) < 10.0))
    print("bounds: " + "; ".join(f"{name}: {verdict(ok)}" for name, ok in checks))


if __name__ == "__main__":
    main()
