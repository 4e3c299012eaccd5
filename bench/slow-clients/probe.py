"""Prints, for each crowd of slow clients, how long /healthz probes beside it took.

Usage: probe.py PORT SECONDS. One line per crowd: its name and size, the probes answered,
and their p50, p99 and slowest times in milliseconds."""
import multiprocessing
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from slow_clients import CROWDS, crowd, probe, raise_fd_limit  # noqa: E402


def pct(values, p):
    return values[min(len(values) - 1, int(len(values) * p))]


def probe_apart(port, seconds):
    """Probes from a process of its own, so that the crowd's Python does not delay it."""
    with multiprocessing.Pool(1) as pool:
        return pool.apply(probe, (port, seconds))


def main():
    port, seconds = int(sys.argv[1]), float(sys.argv[2])
    raise_fd_limit()
    probe(port, 0.5)
    for kind, count in [("none", 0), *CROWDS.items()]:
        if kind == "none":
            results = probe_apart(port, seconds)
        else:
            with crowd(kind, port, count):
                time.sleep(1)  # the crowd has sent what it sends; now it only waits
                results = probe_apart(port, seconds)
        ms = sorted(r * 1000 for r in results if r is not None)
        print(f"{kind:15} {count:5}  answered {len(ms)}/{len(results)}  "
              f"p50 {pct(ms, 0.5):7.2f} ms  p99 {pct(ms, 0.99):7.2f} ms  max {ms[-1]:7.2f} ms"
              if ms else f"{kind:15} {count:5}  answered 0/{len(results)}", flush=True)


if __name__ == "__main__":
    main()
