"""Prints, for each crowd of slow clients, how long /healthz probes beside it took and how
much memory the server held.

Usage: probe.py PORT SECONDS SERVER_PID [CROWD[=COUNT]...]. One line per crowd: its name and size,
the probes answered, their p50, p99 and slowest times in milliseconds, and the server's
resident memory before the crowd, at its most while the crowd stood, and 10 s after it
left."""
import multiprocessing
import pathlib
import sys
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from slow_clients import CROWDS, MEMORY_CROWDS, crowd, probe, raise_fd_limit, rss_mib  # noqa: E402

AFTER = 10  # seconds after a crowd left that its memory is looked at again


def pct(values, p):
    return values[min(len(values) - 1, int(len(values) * p))]


def probe_apart(port, seconds):
    """Probes from a process of its own, so that the crowd's Python does not delay it."""
    with multiprocessing.Pool(1) as pool:
        return pool.apply(probe, (port, seconds))


class Peak:
    """The server's highest resident memory, sampled every 50 ms while the block runs."""

    def __init__(self, pid):
        self.pid, self.most, self._stop = pid, rss_mib(pid), threading.Event()

    def __enter__(self):
        def watch():
            while not self._stop.wait(0.05):
                self.most = max(self.most, rss_mib(self.pid))
        self._thread = threading.Thread(target=watch, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


def main():
    port, seconds, pid = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
    # Crowds named as NAME or NAME=COUNT run alone.
    chosen = dict((a.split("=") + [None])[:2] for a in sys.argv[4:])
    raise_fd_limit()
    probe(port, 0.5)
    crowds = [("none", 0), *CROWDS.items(), *MEMORY_CROWDS.items()]
    for kind, count in crowds:
        if chosen and kind not in chosen:
            continue
        count = int(chosen.get(kind) or count)
        before = rss_mib(pid)
        with Peak(pid) as peak:
            if kind == "none":
                results = probe_apart(port, seconds)
            else:
                with crowd(kind, port, count):
                    time.sleep(1)  # the crowd has sent what it sends; now it only waits
                    results = probe_apart(port, seconds)
        time.sleep(AFTER)
        after = rss_mib(pid)
        ms = sorted(r * 1000 for r in results if r is not None)
        times = (f"p50 {pct(ms, 0.5):7.2f} ms  p99 {pct(ms, 0.99):7.2f} ms  max {ms[-1]:7.2f} ms"
                 if ms else "")
        print(f"{kind:15} {count:5}  answered {len(ms)}/{len(results)}  {times}  "
              f"RSS MiB {before:6.1f} / {peak.most:6.1f} / {after:6.1f}", flush=True)


if __name__ == "__main__":
    main()
