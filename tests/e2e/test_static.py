"""The widget files, the static file server, the test page and the icon over HTTP."""
import gzip
import re
import shutil

import pytest

from harness import ROOT, Server

TAG = re.compile(r'^"[1-9][0-9]{18}"$')


@pytest.fixture
def tree(tmp_path):
    """A working directory with a small web/static of our own and the real templates."""
    static = tmp_path / "web" / "static"
    (static / "sub").mkdir(parents=True)
    (static / "u-zo.nps.js").write_text("console.log('widget');\n" * 50)
    (static / "teste.html").write_text("<p>teste</p>")
    (static / "x.txt").write_text("0123456789")
    (static / "sub" / "y.txt").write_text("why")
    (tmp_path / "x.txt").write_text("outside the root")
    shutil.copytree(ROOT / "web" / "templates", tmp_path / "web" / "templates")
    shutil.copy(ROOT / "README.md", tmp_path / "README.md")
    return tmp_path


@pytest.fixture
def own_server(tree, database_url):
    servers = []

    def start():
        s = Server(env={"DATABASE_URL": database_url}, cwd=tree).start().wait_ready()
        servers.append(s)
        return s

    yield start
    for s in servers:
        s.stop()


def test_widget_tag_is_stable_within_a_run_and_changes_on_restart(own_server):
    first = own_server()
    a = first.request("GET", "/static/u-zo.nps.js")
    b = first.request("GET", "/static/u-zo.nps.js")
    assert TAG.match(a.header("ETag")), a.header("ETag")
    assert a.header("ETag") == b.header("ETag")
    first.stop()
    second = own_server()
    assert second.request("GET", "/static/u-zo.nps.js").header("ETag") != a.header("ETag")


def test_widget_script_headers_and_compression(server):
    r = server.request("GET", "/static/u-zo.nps.js")
    assert r.status == 200
    assert r.header("Content-Type") == "text/javascript; charset=utf-8"
    assert r.header("Cache-Control") == "no-cache, must-revalidate"
    assert TAG.match(r.header("ETag"))
    assert r.header("Last-Modified").endswith(" GMT")
    assert r.header("Accept-Ranges") == "bytes"
    assert r.body == (ROOT / "web" / "static" / "u-zo.nps.js").read_bytes()

    z = server.request("GET", "/static/u-zo.nps.js", headers={"Accept-Encoding": "gzip"})
    assert z.header("Content-Encoding") == "gzip"
    assert gzip.decompress(z.body) == r.body

    for path in ("/static/u-zo.nps.wasm", "/static/wasm_exec.js"):
        assert server.request("GET", path).header("ETag") == r.header("ETag"), path


def test_widget_module_revalidates_and_is_never_compressed(server):
    r = server.request("GET", "/static/u-zo.nps.wasm", headers={"Accept-Encoding": "gzip"})
    assert r.status == 200
    assert r.header("Content-Type") == "application/wasm"
    assert r.header("Content-Encoding") is None
    tag = r.header("ETag")
    for inm in (tag, "W/" + tag):
        n = server.request("GET", "/static/u-zo.nps.wasm", headers={"If-None-Match": inm})
        assert n.status == 304, inm
        assert n.body == b""
        assert n.header("ETag") == tag
        assert n.header("Cache-Control") == "no-cache, must-revalidate"
        assert n.header("Content-Type") is None


def test_head_of_the_widget_reaches_the_file_server(server):
    r = server.request("HEAD", "/static/u-zo.nps.js")
    assert r.status == 200
    assert r.body == b""
    assert r.header("ETag") is None
    assert r.header("Cache-Control") is None
    assert r.header("Content-Length") == str((ROOT / "web" / "static" / "u-zo.nps.js").stat().st_size)
    # Asked for gzip, it says so, and gives no length rather than that of an empty stream.
    gz = server.request("HEAD", "/static/u-zo.nps.js", headers={"Accept-Encoding": "gzip"})
    assert gz.status == 200
    assert gz.header("Content-Encoding") == "gzip"
    assert gz.header("Content-Length") is None


def test_static_tree(own_server):
    s = own_server()
    assert s.request("GET", "/static").status == 404
    listing = s.request("GET", "/static/")
    assert listing.status == 200
    assert listing.header("Content-Type") == "text/html; charset=utf-8"
    assert '<a href="sub/">sub/</a>\n' in listing.text
    r = s.request("GET", "/static/sub")
    assert (r.status, r.header("Location")) == (301, "sub/")
    assert s.request("GET", "/static/../x.txt").body == b"0123456789"
    assert s.request("POST", "/static/teste.html").body == b"<p>teste</p>"
    assert s.request("GET", "/teste.html").body == b"<p>teste</p>"
    missing = s.request("GET", "/favicon.ico")
    assert (missing.status, missing.body) == (404, b"404 page not found\n")
    part = s.request("GET", "/static/x.txt", headers={"Range": "bytes=2-4"})
    assert (part.status, part.body, part.header("Content-Range")) == (206, b"234", "bytes 2-4/10")


def test_missing_widget_file_still_revalidates_with_the_current_tag(own_server):
    s = own_server()
    tag = s.request("GET", "/static/u-zo.nps.js").header("ETag")
    assert s.request("GET", "/static/u-zo.nps.wasm").status == 404
    r = s.request("GET", "/static/u-zo.nps.wasm", headers={"If-None-Match": tag})
    assert r.status == 304
