"""A process and its descendants (the service and its workers), counted together from /proc.

Imported by the service scripts. Usage: python3 scripts/service_tree.py PID prints one line,
"CPU-ms RSS-kB PSS-kB" of the tree. PSS counts each shared page once, split between the processes that map
it, so the workers' common libraries are not counted once per worker as they are in the sum of RSS.
"""
import os
import sys

TICKS = os.sysconf("SC_CLK_TCK")


def processes(pid):
    """pid and its live descendants."""
    found, pending = [], [pid]
    while pending:
        process = pending.pop()
        found.append(process)
        try:
            for task in os.listdir(f"/proc/{process}/task"):
                with open(f"/proc/{process}/task/{task}/children") as children:
                    pending.extend(int(child) for child in children.read().split())
        except OSError:
            pass
    return found


def cpu_seconds(pid):
    """User and system time of the tree: the live processes' own, and that of every descendant that ended
    and was waited for, which the kernel adds to its parent's children's time."""
    total = 0
    for process in processes(pid):
        try:
            with open(f"/proc/{process}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # utime, stime, cutime, cstime: fields 14 to 17 of stat, counted from the state (field 3) here.
        total += sum(int(value) for value in fields[11:15])
    return total / TICKS


def figures(pid):
    """Threads, open files and kB of VmRSS, VmHWM and Pss summed over the tree."""
    sums = {"Threads": 0, "VmRSS": 0, "VmHWM": 0, "Pss": 0, "files": 0}
    for process in processes(pid):
        try:
            with open(f"/proc/{process}/status") as status:
                for line in status:
                    key, _, value = line.partition(":")
                    if key in ("Threads", "VmRSS", "VmHWM"):
                        sums[key] += int(value.split()[0])
            with open(f"/proc/{process}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        sums["Pss"] += int(line.split()[1])
            sums["files"] += len(os.listdir(f"/proc/{process}/fd"))
        except OSError:
            pass
    return sums


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        sys.exit(0)
    if len(sys.argv) != 2 or not sys.argv[1].isdigit():
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    root = int(sys.argv[1])
    tree = figures(root)
    print(int(cpu_seconds(root) * 1000), tree["VmRSS"], tree["Pss"])
