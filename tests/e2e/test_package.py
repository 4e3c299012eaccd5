"""The Debian package as an operator installs it: built by scripts/package, checked by lintian
and systemd-analyze, unpacked into a throwaway root and run from there, from another folder,
against the test database."""
import json
import pathlib
import re
import subprocess
import uuid

import pytest

from harness import ROOT, Server

SENHA = "senha-do-pacote"


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    out = tmp_path_factory.mktemp("pacote")
    built = subprocess.run(["bash", str(ROOT / "scripts" / "package"), str(out)], cwd=ROOT,
                           capture_output=True, text=True, timeout=1200)
    assert built.returncode == 0, built.stderr
    deb = pathlib.Path(built.stdout.strip().splitlines()[-1])
    assert deb.parent == out and deb.is_file()
    root = tmp_path_factory.mktemp("raiz")
    subprocess.run(["dpkg", "-x", str(deb), str(root)], check=True)
    return deb, root


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", str(deb), name], capture_output=True, text=True,
                          check=True).stdout.strip()


def test_package_metadata_and_lintian(package):
    deb, root = package
    depends = field(deb, "Depends")
    # Computed from the binary: the client libraries it links, each with a minimum version.
    for lib in ("libpq5 (>=", "libc6 (>=", "libstdc++6 (>=", "libcmark", "libssl3"):
        assert lib in depends, depends
    assert "tzdata" in depends
    assert field(deb, "Version")[0].isdigit()
    lint = subprocess.run(["lintian", "--tag-display-limit", "0", str(deb)], capture_output=True,
                          text=True, timeout=600)
    errors = [l for l in lint.stdout.splitlines() if l.startswith("E:")]
    assert errors == [] and lint.returncode == 0, lint.stdout + lint.stderr
    # The tree stands alone: nothing in it points back into a checkout.
    links = [p for p in root.rglob("*") if p.is_symlink()]
    assert links == []


def unit_lines(root):
    return (root / "lib" / "systemd" / "system" / "u-zo.nps.service").read_text().splitlines()


def test_the_unit_verifies_and_runs_unprivileged_on_a_read_only_system(package, tmp_path):
    _, root = package
    lines = unit_lines(root)
    for want in ("DynamicUser=yes", "ProtectSystem=strict", "Restart=on-failure",
                 "EnvironmentFile=/etc/default/u-zo.nps", "NoNewPrivileges=yes"):
        assert want in lines
    # systemd-analyze checks that ExecStart exists: point it at the unpacked binary.
    unit = tmp_path / "u-zo.nps.service"
    unit.write_text("\n".join(l.replace("ExecStart=/usr/", f"ExecStart={root}/usr/")
                              for l in lines) + "\n")
    verify = subprocess.run(["systemd-analyze", "verify", str(unit)], capture_output=True,
                            text=True, timeout=120)
    assert (verify.returncode, verify.stderr) == (0, ""), verify.stderr


def test_the_installed_server_serves_from_another_folder(package, tmp_path, database_url):
    _, root = package
    env = dict(l.split("=", 1) for l in unit_lines(root) if l.startswith("Environment="))
    base = env["Environment"].split("=", 1)
    assert base[0] == "DIRETORIO_BASE"
    elsewhere = tmp_path / "outro"
    elsewhere.mkdir()
    s = Server(cwd=elsewhere, env={"DATABASE_URL": database_url, "SENHA_PAINEL": SENHA,
                                   "DIRETORIO_BASE": f"{root}{base[1]}"})
    s.bin = str(root / "usr" / "bin" / "nps-server")
    s.start().wait_ready()
    try:
        body = {"produto_nome": "Pacote", "inquilino_codigo": "T", "inquilino_nome": "I",
                "usuario_codigo": uuid.uuid4().hex, "usuario_nome": "U"}
        r = s.request("POST", "/api/u-zo.nps/pedido", body=json.dumps(body))
        assert r.json()["pode_abrir"] is True
        form = s.request("GET", f"/u-zo.nps/pacote/{r.json()['id']}/form")
        assert form.status == 200 and "Pacote" in form.text

        wasm = s.request("GET", "/static/u-zo.nps.wasm")
        assert (wasm.status, wasm.header("Content-Type")) == (200, "application/wasm")
        assert wasm.body == (root / "usr/share/u-zo.nps/web/static/u-zo.nps.wasm").read_bytes()
        assert wasm.body[:4] == b"\0asm"
        assert s.request("GET", "/static/u-zo.nps.js").status == 200
        assert s.request("GET", "/").status == 200
        assert s.request("GET", "/readyz").status == 200

        login = s.request("POST", "/painel/login", body=f"senha={SENHA}",
                          headers={"Content-Type": "application/x-www-form-urlencoded"})
        assert login.status == 302
        cookie = re.match(r"([^;]+)", login.header("Set-Cookie")).group(1)
        painel = s.request("GET", "/painel", headers={"Cookie": cookie})
        assert painel.status == 200 and "pacote" in painel.text
        assert [l for l in s.log_lines() if "level=ERROR" in l] == []
    finally:
        s.stop()
    assert not any(elsewhere.iterdir())  # the server wrote nothing where it ran
