"""scripts/run keeps its PostgreSQL durable; throwaway clusters may trade that for speed."""
import pathlib
import shutil
import subprocess
import tempfile

from harness import ROOT

PG = ROOT / "scripts" / "lib" / "pg.sh"


def sh(script, d):
    return subprocess.run(["bash", "-c", f'source "{PG}" && {script}', "_", str(d)], check=True,
                          capture_output=True, text=True).stdout.strip()


def test_durable_and_throwaway_clusters():
    assert "pg_start \"$root/.run/pg\" durable" in (ROOT / "scripts" / "run").read_text()
    d = pathlib.Path(tempfile.mkdtemp(prefix="nps-pg-"))
    d.chmod(0o755)
    try:
        show = 'psql "$PG_URL" -qAtc "SHOW fsync"'
        assert sh(f'pg_start "$1" durable && {show}; pg_stop "$1"', d) == "on"
        assert sh(f'pg_start "$1" throwaway && {show}; pg_stop "$1"', d) == "off"
        bad = subprocess.run(["bash", "-c", f'source "{PG}" && pg_start "$1"', "_", str(d)],
                             capture_output=True, text=True)
        assert bad.returncode == 2 and "durable or throwaway" in bad.stderr
    finally:
        sh('pg_stop "$1"', d)
        shutil.rmtree(d, ignore_errors=True)
