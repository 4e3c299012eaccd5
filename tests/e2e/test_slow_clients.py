"""Slow and stalled clients cost only themselves: beside thousands of them the server still
answers at once, and its threads go back to their idle count when they leave."""
import os
import resource
import time

import pytest

from harness import Server
from slow_clients import CROWDS, crowd, probe, raise_fd_limit, thread_count


@pytest.fixture
def fresh_server(database_url):
    raise_fd_limit()
    s = Server(env={"DATABASE_URL": database_url}).start().wait_ready()
    yield s
    s.stop()


@pytest.mark.parametrize("kind", list(CROWDS))
def test_a_crowd_of_stalled_clients_leaves_healthz_available(fresh_server, kind):
    s = fresh_server
    # Each process of the idle crowd holds thousands of sockets.
    if kind == "idle_keepalive" and resource.getrlimit(resource.RLIMIT_NOFILE)[0] < 8192:
        pytest.skip("the descriptor limit is below 8192")
    assert all(probe(s.port, 0.3))
    idle = thread_count(s.proc.pid)
    with crowd(kind, s.port):
        # Answered while the crowd still stands: slow heads run out after 5 s.
        answered = probe(s.port, 2.0, timeout=3)
        assert answered and all(r is not None for r in answered), answered
        if kind == "idle_keepalive":
            # The oldest idle connections made room: the server stays below its limit.
            limit = resource.getrlimit(resource.RLIMIT_NOFILE)[0]
            assert len(os.listdir(f"/proc/{s.proc.pid}/fd")) < limit
    # Workers that served the crowd retire once idle.
    deadline = time.monotonic() + 20
    while thread_count(s.proc.pid) > idle + 4 and time.monotonic() < deadline:
        time.sleep(0.2)
    assert thread_count(s.proc.pid) <= idle + 4
    assert s.proc.poll() is None
