#!/usr/bin/env python3
"""Times commands side by side: one run of each in turn, round after round, so
that a noisy machine slows all of them alike. Prints each command's median wall
time, its ratio to the last command (the baseline) and its peak RSS (median and
largest of --rss-runs runs).

usage: interleave.py [-n ROUNDS] [--warmup N] [--rss-runs N] 'command one' ... 'baseline'
Commands are split like a shell would (shlex), with no shell started; their
output goes to /dev/null.
"""
import argparse
import os
import shlex
import statistics
import sys
import time


def run_once(argv, devnull):
    start = time.perf_counter_ns()
    pid = os.posix_spawnp(argv[0], argv, os.environ,
                          file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1),
                                        (os.POSIX_SPAWN_DUP2, devnull, 0)])
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter_ns() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"interleave: {shlex.join(argv)} failed with status {status}")
    return elapsed


def peak_rss(argv, devnull, runs):
    """Median and largest peak RSS in KiB over runs, through GNU time: a child of
    this (large) interpreter would report the interpreter's own size, since
    Linux counts the memory a process had before exec."""
    peaks = []
    for _ in range(runs):
        read_end, write_end = os.pipe()
        pid = os.posix_spawn("/usr/bin/time", ["/usr/bin/time", "-f", "%M"] + argv,
                             os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1),
                                           (os.POSIX_SPAWN_DUP2, write_end, 2)])
        os.close(write_end)
        report = os.read(read_end, 4096).decode().split()
        os.close(read_end)
        os.waitpid(pid, 0)
        peaks.append(int(report[-1]))
    return statistics.median(peaks), max(peaks)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-n", "--rounds", type=int, default=1000)
    parser.add_argument("--warmup", type=int, default=50)
    parser.add_argument("--rss-runs", type=int, default=20)
    parser.add_argument("commands", nargs="+")
    args = parser.parse_args()
    commands = [shlex.split(c) for c in args.commands]
    times = [[] for _ in commands]
    devnull = os.open(os.devnull, os.O_RDWR)
    for round_no in range(args.warmup + args.rounds):
        order = list(range(len(commands)))
        if round_no % 2:
            order.reverse()
        for i in order:
            elapsed = run_once(commands[i], devnull)
            if round_no >= args.warmup:
                times[i].append(elapsed)
    peaks = [peak_rss(argv, devnull, args.rss_runs) for argv in commands]
    baseline = statistics.median(times[-1])
    print(f"rounds: {args.rounds}, nproc: {os.cpu_count()}")
    for command, samples, (peak_median, peak_max) in zip(args.commands, times, peaks):
        median = statistics.median(samples)
        print(f"{median / 1000:9.0f} us  ratio {median / baseline:5.2f}  "
              f"peak RSS {peak_median:.0f} KiB (max {peak_max})  {command}")


if __name__ == "__main__":
    main()
