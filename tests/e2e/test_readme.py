"""The root page: README.md converted on request, refreshed when the file changes."""
import os
import shutil
import time

import pytest

from harness import DEPLOY, Server


@pytest.fixture
def docs_server(tmp_path, database_url):
    shutil.copytree(DEPLOY / "web", tmp_path / "web")
    s = Server(env={"DATABASE_URL": database_url}, cwd=tmp_path).start().wait_ready()
    yield s, tmp_path
    s.stop()


def test_readme_lifecycle_without_restart(docs_server):
    s, cwd = docs_server
    r = s.request("GET", "/")
    assert r.status == 404
    assert r.header("Content-Type") == "text/plain; charset=utf-8"
    assert r.text == "README não encontrado: README.md"

    readme = cwd / "README.md"
    readme.write_text("# Olá\n\n<script>alert(1)</script>\n\n[x](javascript:alert(1))\n")
    r = s.request("GET", "/")
    assert r.status == 200
    assert r.header("Content-Type") == "text/html; charset=utf-8"
    assert "<title>u-zo.nps • README</title>" in r.text
    assert "<h1>Olá</h1>" in r.text
    assert "<!-- raw HTML omitted -->" in r.text and "<script>" not in r.text
    assert '<a href="">x</a>' in r.text

    readme.write_text("# Segunda versão\n")
    os.utime(readme, ns=(time.time_ns(), time.time_ns() + 1_000_000_000))
    assert "<h1>Segunda versão</h1>" in s.request("GET", "/").text

    readme.unlink()
    assert s.request("GET", "/").status == 404


def test_other_methods_on_root_get_router_answers(server):
    head = server.request("HEAD", "/")
    assert head.status == 405 and head.header_all("Allow") == ["GET"]
    post = server.request("POST", "/")
    assert post.status == 405


def test_project_readme_renders(server):
    r = server.request("GET", "/")
    assert r.status == 200
    assert "scripts/run" in r.text and "scripts/test" in r.text
