"""The Debian package as an operator installs it: built by scripts/package, checked by lintian
and systemd-analyze, unpacked into a throwaway root and run from there, from another folder,
against the test database; and installed, upgraded, removed and purged by dpkg in a
throwaway copy of this system (an overlay of / in a mount namespace of its own)."""
import io
import json
import os
import pathlib
import re
import shutil
import subprocess
import tarfile
import uuid

import pytest

from harness import ROOT, Server, free_port, http_request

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
    for lib in ("libpq5 (>=", "libc6 (>=", "libstdc++6 (>=", "libcmark", "libssl3", "libcurl4"):
        assert lib in depends, depends
    assert "tzdata" in depends
    assert field(deb, "Version")[0].isdigit()
    # Down to the info level, every tag is mended or justified in the package's overrides.
    lint = subprocess.run(["lintian", "--display-info", "--tag-display-limit", "0", str(deb)],
                          capture_output=True, text=True, timeout=600)
    tags = [l for l in lint.stdout.splitlines() if re.match(r"[EWIX]:", l)]
    assert tags == [] and lint.returncode == 0, lint.stdout + lint.stderr
    # Built with Debian's hardening flags: full RELRO, bound at load time, fortified calls.
    binary = root / "usr" / "bin" / "nps-server"
    dynamic = subprocess.run(["readelf", "--dynamic", str(binary)], capture_output=True,
                             text=True, check=True).stdout
    assert "BIND_NOW" in dynamic
    symbols = subprocess.run(["readelf", "--dyn-syms", "--wide", str(binary)],
                             capture_output=True, text=True, check=True).stdout
    assert "_chk@" in symbols
    # Every file but the conffile has its checksum; every time is the commit's.
    control = tarfile.open(fileobj=io.BytesIO(subprocess.run(
        ["dpkg-deb", "--ctrl-tarfile", str(deb)], capture_output=True, check=True).stdout))
    md5sums = control.extractfile("./md5sums").read().decode().splitlines()
    listed = {l.split(None, 1)[1] for l in md5sums}
    assert "usr/bin/nps-server" in listed and "usr/share/u-zo.nps/README.md" in listed
    assert not any(p.startswith("etc/") for p in listed)
    data = tarfile.open(fileobj=io.BytesIO(subprocess.run(
        ["dpkg-deb", "--fsys-tarfile", str(deb)], capture_output=True, check=True).stdout))
    commit_time = int(subprocess.run(["git", "log", "-1", "--format=%ct"], cwd=ROOT,
                                     capture_output=True, text=True, check=True).stdout)
    assert {m.mtime for m in data.getmembers() + control.getmembers()} == {commit_time}
    # The tree stands alone: nothing in it points back into a checkout.
    links = [p for p in root.rglob("*") if p.is_symlink()]
    assert links == []


UNITS = ("u-zo.nps.service", "u-zo.nps.socket", "u-zo.nps@.service", "u-zo.nps@.socket")


def unit_lines(root, name="u-zo.nps.service"):
    return (root / "lib" / "systemd" / "system" / name).read_text().splitlines()


def test_the_units_verify_and_run_unprivileged_on_a_read_only_system(package, tmp_path):
    _, root = package
    for name in ("u-zo.nps.service", "u-zo.nps@.service"):
        lines = unit_lines(root, name)
        for want in ("DynamicUser=yes", "ProtectSystem=strict", "Restart=on-failure",
                     # a refused setting (status 2) is not mended by restarting
                     "RestartPreventExitStatus=2",
                     "EnvironmentFile=/etc/default/u-zo.nps", "NoNewPrivileges=yes",
                     "WorkingDirectory=/usr/share/u-zo.nps"):
            assert want in lines, (name, want)
        # The service binds ADDR itself when no socket unit passes one.
        assert not any(l.startswith(("Requires=", "BindsTo=")) for l in lines)
    # An instance reads the shared settings, then its own (its ADDR, its METRICS_ADDR).
    files = [l for l in unit_lines(root, "u-zo.nps@.service") if l.startswith("EnvironmentFile=")]
    assert files == ["EnvironmentFile=/etc/default/u-zo.nps",
                     "EnvironmentFile=/etc/default/u-zo.nps@%i"]
    for name, listen in (("u-zo.nps.socket", "127.0.0.1:8080"), ("u-zo.nps@.socket", "127.0.0.1:%i")):
        lines = unit_lines(root, name)
        for want in (f"ListenStream={listen}", "FileDescriptorName=http", "NoDelay=true",
                     "WantedBy=sockets.target"):
            assert want in lines, (name, want)
        backlog = [int(l.split("=")[1]) for l in lines if l.startswith("Backlog=")]
        assert backlog and backlog[0] >= 1024
    # systemd-analyze checks that ExecStart exists: point it at the unpacked binary. A template
    # verifies as one of its instances, named as the README names them, by the port.
    for name in UNITS:
        text = "\n".join(l.replace("ExecStart=/usr/", f"ExecStart={root}/usr/")
                         for l in unit_lines(root, name)) + "\n"
        (tmp_path / name.replace("@.", "@8081.")).write_text(text)
    verify = subprocess.run(["systemd-analyze", "verify",
                             *[str(tmp_path / n.replace("@.", "@8081.")) for n in UNITS]],
                            capture_output=True, text=True, timeout=120)
    assert (verify.returncode, verify.stderr) == (0, ""), verify.stderr


def test_the_installed_server_serves_from_another_folder(package, tmp_path, database_url):
    deb, root = package
    env = dict(l.split("=", 1) for l in unit_lines(root) if l.startswith("Environment="))
    base = env["Environment"].split("=", 1)
    assert base[0] == "DIRETORIO_BASE"
    elsewhere = tmp_path / "outro"
    elsewhere.mkdir()
    metricas = free_port()
    s = Server(cwd=elsewhere, env={"DATABASE_URL": database_url, "SENHA_PAINEL": SENHA,
                                   "DIRETORIO_BASE": f"{root}{base[1]}",
                                   "METRICS_ADDR": f"127.0.0.1:{metricas}"})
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
        assert s.request("GET", "/api/v1/openapi.json").json()["openapi"] == "3.1.0"

        login = s.request("POST", "/painel/login", body=f"senha={SENHA}",
                          headers={"Content-Type": "application/x-www-form-urlencoded"})
        assert login.status == 302
        cookie = re.match(r"([^;]+)", login.header("Set-Cookie")).group(1)
        painel = s.request("GET", "/painel", headers={"Cookie": cookie})
        assert painel.status == 200 and "pacote" in painel.text
        # The running build names the package it came from.
        info = [l for l in http_request(metricas, "GET", "/metrics").text.splitlines()
                if l.startswith("nps_build_info{")]
        assert len(info) == 1 and f'versao="{field(deb, "Version")}"' in info[0], info
        assert [l for l in s.log_lines() if "level=ERROR" in l] == []
    finally:
        s.stop()
    assert not any(elsewhere.iterdir())  # the server wrote nothing where it ran


# Runs SCRIPT as root in a copy of this system that vanishes with it: / under an overlay whose
# upper layer is UPPER, in a mount namespace of its own, with the host's /dev, fresh /proc,
# /run and /tmp, and the host folder SHARE at /share. dpkg there installs into the copy only.
THROWAWAY = r"""set -eu
root=$1 upper=$2 share=$3 script=$4
mkdir -p "$upper/up" "$upper/work" "$root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$upper/up,workdir=$upper/work" "$root"
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
mount -t tmpfs tmpfs "$root/run"
mount -t tmpfs tmpfs "$root/tmp"
mkdir -p "$root/share" && mount --bind "$share" "$root/share"
exec chroot "$root" /bin/sh -c "$script"
"""

# A systemctl that records what the maintainer scripts ask of the running manager, answering
# as systemd would for a unit enabled by its link in multi-user.target.wants and not running.
# What works on the files alone (deb-systemd-helper's `systemctl --root=/ preset`) goes to the
# real one.
SYSTEMCTL = r"""#!/bin/sh
case " $* " in *" --root="*) exec /usr/bin/systemctl.real "$@" ;; esac
echo "${DPKG_MAINTSCRIPT_NAME:-none} $*" | sed 's/--system //; s/--quiet //g; s/ -- / /' >>/share/systemctl
for a in "$@"; do
  case "$a" in
    is-enabled) unit=$(eval echo \${$#}); [ -L "/etc/systemd/system/multi-user.target.wants/$unit" ] &&
      { echo enabled; exit 0; }; echo disabled; exit 1 ;;
    is-active) exit 3 ;;
  esac
done
exit 0
"""

LIFECYCLE = r"""set -eu
state() { echo "== $1"; ls /etc/systemd/system /etc/systemd/system/*.wants 2>/dev/null |
  grep -E 'u-zo\.nps' || true; ls /etc/default | grep -E '^u-zo\.nps' || true; }
mv /usr/bin/systemctl /usr/bin/systemctl.real && cp /share/systemctl.sh /usr/bin/systemctl
rm -f /usr/sbin/policy-rc.d
[ "$SYSTEMD" = yes ] && mkdir -p /run/systemd/system
: >/share/systemctl
# The comment search's dictionary, linked for the PostgreSQL of this host.
mkdir -p /usr/share/postgresql/99/tsearch_data
rm -f /usr/share/postgresql/*/tsearch_data/uzonps_formas_pt.syn
dpkg -i /share/v1.deb >/dev/null
dpkg --verify u-zo.nps && echo verified
state installed
readlink /usr/share/postgresql/99/tsearch_data/uzonps_formas_pt.syn
echo 'DATABASE_URL=postgres://nps@127.0.0.1/nps' >>/etc/default/u-zo.nps
dpkg -i /share/v2.deb >/dev/null
state upgraded
dpkg-query -W -f='${Version}\n' u-zo.nps
grep -c '^DATABASE_URL=' /etc/default/u-zo.nps
# An instance, enabled as the README says and with its settings file.
ln -s /lib/systemd/system/u-zo.nps@.service /etc/systemd/system/multi-user.target.wants/u-zo.nps@8081.service
echo 'ADDR=127.0.0.1:8081' >/etc/default/u-zo.nps@8081
dpkg -r u-zo.nps >/dev/null
state removed
ls /usr/share/postgresql/99/tsearch_data
dpkg -P u-zo.nps >/dev/null
state purged
dpkg-query -W -f='${db:Status-Status}\n' u-zo.nps 2>/dev/null || echo not-installed
ls /var/lib/systemd/deb-systemd-helper-enabled /var/lib/systemd/deb-systemd-helper-masked 2>/dev/null |
  grep -E 'u-zo\.nps' || true
"""


def throwaway_root(tmp_path, share, script, env):
    if os.getuid() != 0 or not shutil.which("unshare"):
        pytest.skip("a throwaway root needs root and unshare")
    runner = tmp_path / "throwaway.sh"
    runner.write_text(THROWAWAY)
    return subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", str(runner),
                           str(tmp_path / "root"), str(tmp_path / "upper"), str(share), script],
                          capture_output=True, text=True, timeout=120, env={**os.environ, **env})


def sections(text):
    out, name = {}, None
    for line in text.splitlines():
        if line.startswith("== "):
            name = line[3:]
            out[name] = []
        elif name:
            out[name].append(line)
    return out


@pytest.mark.parametrize("systemd", ["yes", "no"])
def test_dpkg_installs_upgrades_removes_and_purges_the_service(package, tmp_path, systemd):
    deb, _ = package
    share = tmp_path / "share"
    share.mkdir()
    shutil.copy(deb, share / "v1.deb")
    # The upgrade: the same package under a higher version.
    tree = tmp_path / "v2"
    subprocess.run(["dpkg-deb", "-R", str(deb), str(tree)], check=True)
    control = tree / "DEBIAN" / "control"
    version = field(deb, "Version") + ".1"
    control.write_text(re.sub(r"(?m)^Version: .*$", f"Version: {version}", control.read_text()))
    subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "-b", str(tree), str(share / "v2.deb")],
                   check=True, capture_output=True)
    (share / "systemctl.sh").write_text(SYSTEMCTL)
    (share / "systemctl.sh").chmod(0o755)

    run = throwaway_root(tmp_path, share, LIFECYCLE, {"SYSTEMD": systemd})
    assert run.returncode == 0, run.stdout + run.stderr
    # systemctl tells of the links it makes and removes; nothing else may complain.
    noise = [l for l in run.stderr.splitlines() if not l.startswith(("Created symlink", "Removed "))]
    assert noise == [], run.stderr
    head, _, rest = run.stdout.partition("== ")
    out = sections("== " + rest)
    assert head.splitlines() == ["verified"]  # every installed file matches its md5sums
    # Enabled on install, with or without a running systemd (so it starts at the next boot);
    # the socket is the operator's choice. Beside it, the conffile.
    assert out["installed"] == ["u-zo.nps.service", "u-zo.nps",
                                "/usr/share/u-zo.nps/tsearch_data/uzonps_formas_pt.syn"]
    # The operator's edit of the conffile outlives the upgrade.
    assert out["upgraded"] == ["u-zo.nps.service", "u-zo.nps", version, "1"]
    # Removed, the units are masked (links to /dev/null) and the configuration kept; purged,
    # nothing is left: not the masks, the enabling links, an instance's link nor its settings.
    assert sorted(out["removed"]) == sorted([
        "u-zo.nps.service", "u-zo.nps.socket",  # the masks
        "u-zo.nps.service", "u-zo.nps@8081.service",  # the enabling links
        "u-zo.nps", "u-zo.nps@8081"])
    assert out["purged"] == ["not-installed"]
    calls = (share / "systemctl").read_text().splitlines()
    if systemd == "no":
        assert calls == []  # nothing asks a manager that is not there
        return
    assert "postinst daemon-reload" in calls
    actions = [c for c in calls if not re.match(r"\S+ (daemon-reload|is-enabled|is-active)", c)]
    assert actions == [
        # install: nothing starts, /etc/default/u-zo.nps names no database yet; the upgrade
        # restarts the service on the new binary, and the running instances
        "postinst restart u-zo.nps.service",
        "postinst try-restart u-zo.nps@*.service",
        # remove: prerm stops the sockets, then the services, before the files go
        "prerm stop u-zo.nps.socket u-zo.nps@*.socket",
        "prerm stop u-zo.nps.service u-zo.nps@*.service",
    ], calls
