"""The include check (scripts/lib/layers.py) on small trees with one planted include each: it
fails naming the rule and the include, and passes the same tree without it."""
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts/lib/layers.py"

# Files every tree has: two capabilities, the shared folder beneath them, the panel's store.
BASE = {
    "internal/uzonps/painel/pagina.cpp": '#include "internal/uzonps/handlerkit/answers.hpp"\n'
    '#include "internal/db/painel_store.hpp"\n',
    "internal/uzonps/webhooks/envio.cpp": '#include "internal/uzonps/handlerkit/answers.hpp"\n',
    "internal/uzonps/handlerkit/answers.hpp": '#include "lib/http/response_writer.hpp"\n',
    "internal/db/painel_store.hpp": '#include "lib/pg/error.hpp"\n',
    "cmd/server/routes.cpp": '#include "internal/uzonps/painel/pagina.hpp"\n',
}

PLANTED = [
    # (file, include, the rule that must fail)
    ("internal/uzonps/webhooks/envio.cpp", "internal/uzonps/painel/estilo.hpp",
     "internal/uzonps/webhooks includes no other capability"),
    ("internal/uzonps/painel/pagina.cpp", "internal/uzonps/webhooks/envio.hpp",
     "internal/uzonps/painel includes no other capability"),
    # A capability folder the check has never been told about is one all the same.
    ("internal/uzonps/novo/a.cpp", "internal/uzonps/painel/pagina.hpp",
     "internal/uzonps/novo includes no other capability"),
    ("internal/uzonps/handlerkit/answers.hpp", "internal/uzonps/painel/pagina.hpp",
     "what the capabilities share includes none of them"),
    ("internal/uzonps/painel/pagina.cpp", "lib/pg/pool.hpp",
     "handlers reach the database only through the store"),
    ("cmd/server/routes.cpp", "lib/pg/conn.hpp",
     "handlers reach the database only through the store"),
    ("internal/uzonps/painel/pagina.cpp", "internal/db/webhook_store.hpp",
     "internal/uzonps/painel includes from internal/db only its stores"),
    # A capability without a line in the check's map of stores includes none.
    ("internal/uzonps/novo/a.cpp", "internal/db/painel_store.hpp",
     "internal/uzonps/novo includes from internal/db only its stores"),
    # Reached through the store's header: the handler itself includes no pool.
    ("internal/db/painel_store.hpp", "lib/pg/pool.hpp",
     "nothing under internal/uzonps reaches lib/pg/pool.hpp, not even through a header"),
    ("internal/db/painel_store.hpp", "internal/uzonps/handlerkit/answers.hpp",
     "internal/db and internal/contratos include nothing from internal/uzonps"),
    ("internal/db/painel_store.hpp", "internal/uzonps/painel/pagina.hpp",
     "the folders of internal include each other in no loop"),
    ("lib/http/response_writer.hpp", "internal/db/painel_store.hpp",
     "lib includes nothing from internal or cmd"),
]


def run(tree, tmp_path):
    return subprocess.run([sys.executable, SCRIPT, tree, tmp_path / "layers.xml"],
                          capture_output=True, text=True, timeout=60)


def write(tree, files):
    for rel, text in files.items():
        f = tree / rel
        f.parent.mkdir(parents=True, exist_ok=True)
        f.write_text(text)


def test_the_base_tree_passes(tmp_path):
    write(tmp_path / "t", BASE)
    r = run(tmp_path / "t", tmp_path)
    assert r.returncode == 0, r.stderr


@pytest.mark.parametrize("source,include,rule", PLANTED)
def test_a_planted_include_fails_naming_its_rule(tmp_path, source, include, rule):
    files = dict(BASE)
    files[source] = files.get(source, "") + f'#include "{include}"\n'
    write(tmp_path / "t", files)
    r = run(tmp_path / "t", tmp_path)
    assert r.returncode == 1
    assert f"{rule}:\n" in r.stderr
    assert f"{source}:" in r.stderr and f"includes {include}" in r.stderr
    assert f'name="{rule}"><failure' in (tmp_path / "layers.xml").read_text()
