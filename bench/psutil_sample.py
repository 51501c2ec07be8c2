"""psutil's equivalent of one report's sample, timed: the process's memory,
CPU times, threads, start and descriptors, the machine's memory and swap,
and the process list. Prints the median time per sample in nanoseconds of
`repetitions` runs of at least `min_seconds` each.

    python3 psutil_sample.py [repetitions] [min_seconds]
"""
import statistics
import sys
import time

import psutil


def sample(process):
    process.memory_info()
    process.cpu_times()
    process.num_threads()
    process.create_time()
    process.num_fds()
    psutil.virtual_memory()
    psutil.swap_memory()
    psutil.pids()


def time_per_sample(process, min_seconds):
    calls = 0
    start = time.perf_counter_ns()
    while True:
        for _ in range(20):
            sample(process)
        calls += 20
        elapsed = time.perf_counter_ns() - start
        if elapsed >= min_seconds * 1e9:
            return elapsed / calls


def main():
    repetitions = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    min_seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 0.3
    process = psutil.Process()
    # psutil caches what it can per Process object (create_time among them);
    # warm it as a caller that samples repeatedly would.
    for _ in range(50):
        sample(process)
    runs = [time_per_sample(process, min_seconds) for _ in range(repetitions)]
    print(f"{statistics.median(runs):.0f}")


if __name__ == "__main__":
    main()
