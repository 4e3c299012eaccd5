"""Checks the include rules of docs/HACKING.md.

Each rule names the files it covers and the includes they must not have: dependencies point
down the layers (cmd -> internal -> lib), no capability under internal/uzonps includes another
capability's folder (cmd wires them together) and what they share includes none of them, the
handlers reach the database only through the store, each capability through its own store
headers (STORES) and never, however indirectly, through the pool's header, and the HTTP layer's
machinery and test helpers stay where they belong.
Usage: layers.py ROOT OUT.xml. Prints each offending include, writes a JUnit file with one
test per rule, and exits non-zero when any rule is broken.
"""
import pathlib
import re
import sys
from xml.sax.saxutils import quoteattr

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)
SOURCES = (".hpp", ".cpp", ".h", ".c")


def under(*folders):
    """A test on a repository path: true when it lies in one of `folders`."""
    return lambda path: any(path.is_relative_to(f) for f in folders)


def anything_but(*folders):
    inside = under(*folders)
    return lambda path: not inside(path)


root = pathlib.Path(sys.argv[1]).resolve()
out = pathlib.Path(sys.argv[2])

# The folders beneath the capabilities that they share; every other folder of internal/uzonps
# is a capability (docs/HACKING.md's layout table).
SHARED = ("handlerkit", "layers")
CAPABILITIES = sorted(
    d.name
    for d in (root / "internal/uzonps").glob("*")
    if d.is_dir() and d.name not in SHARED
)
# The handlers: every file of the service, and cmd's own routes.
HANDLERS = under(
    "internal/uzonps", "cmd/server/readyz.cpp", "cmd/server/routes.cpp",
    "cmd/server/static_routes.cpp",
)


def capability(name):
    return "internal/uzonps/" + name


# What each capability may include from internal/db: its store's header (the panel's pages use
# three stores) and, for the results API's cursor, the rule of a record's id. A capability not
# listed here includes nothing from internal/db until it is given a line (docs/HACKING.md).
STORES = {
    "pesquisa": ("internal/db/pesquisa_store.hpp",),
    "painel": (
        "internal/db/painel_store.hpp",
        "internal/db/analise_store.hpp",
        "internal/db/comentarios_store.hpp",
        "internal/db/auditoria_store.hpp",
        "internal/db/inquilinos_store.hpp",
    ),
    "resultados": ("internal/db/resultados_store.hpp", "internal/db/uuid.hpp"),
    "webhooks": ("internal/db/webhook_store.hpp",),
    "dadospessoais": ("internal/db/dados_pessoais_store.hpp", "internal/db/auditoria_store.hpp"),
    "auditoria": ("internal/db/auditoria_store.hpp",),
    "acompanhamento": ("internal/db/acompanhamento_store.hpp", "internal/db/auditoria_store.hpp"),
    "produtos": ("internal/db/config_produto_store.hpp",),
}
# What the capabilities share may include one store: the audit trail's, for the one call that
# records an act (handlerkit/auditoria.hpp).
SHARED_STORES = ("internal/db/auditoria_store.hpp",)
# The header no file of the service may reach, directly or through the headers it includes.
POOL = pathlib.PurePosixPath("lib/pg/pool.hpp")


def other_db_than(*allowed):
    inside, ok = under("internal/db"), {pathlib.PurePosixPath(a) for a in allowed}
    return lambda path: inside(path) and path not in ok


# (name, the files the rule covers, the include targets they must not have)
RULES = [
    ("lib includes nothing from internal or cmd", under("lib"), under("internal", "cmd")),
    ("internal includes nothing from cmd", under("internal"), under("cmd")),
    (
        "internal/db and internal/contratos include nothing from internal/uzonps",
        under("internal/db", "internal/contratos"),
        under("internal/uzonps"),
    ),
    ("internal/contratos includes nothing from internal/db", under("internal/contratos"),
     under("internal/db")),
    *(
        (
            f"{capability(c)} includes no other capability",
            under(capability(c)),
            under(*(capability(o) for o in CAPABILITIES if o != c)),
        )
        for c in CAPABILITIES
    ),
    *(
        (
            f"{capability(c)} includes from internal/db only its stores",
            under(capability(c)),
            other_db_than(*STORES.get(c, ())),
        )
        for c in CAPABILITIES
    ),
    (
        "what the capabilities share includes none of them",
        under(*(capability(f) for f in SHARED)),
        under(*(capability(c) for c in CAPABILITIES)),
    ),
    (
        "what the capabilities share includes from internal/db only the audit trail's store",
        under(*(capability(f) for f in SHARED)),
        other_db_than(*SHARED_STORES),
    ),
    (
        "handlers reach the database only through the store",
        HANDLERS,
        under(
            "lib/pg",
            "internal/db/schema.hpp",
            "internal/db/resumo.hpp",
            "internal/db/pool.hpp",
        ),
    ),
    (
        "lib/http/detail is included only from lib/http and its tests",
        anything_but("lib/http", "tests/unit/lib/http"),
        under("lib/http/detail"),
    ),
    (
        "lib/http/testing is included only from tests and fuzz targets",
        anything_but("tests", "fuzz"),
        under("lib/http/testing"),
    ),
]
# Where sources live; build/ and the browser tests' node_modules are not ours.
TREES = ("cmd", "internal", "lib", "tests/unit", "fuzz", "bench", "widget")


def target_of(source: pathlib.Path, name: str) -> pathlib.PurePosixPath:
    """The repository path an include names: beside the including file when such a file
    exists there, else from the repository root (the one include directory)."""
    beside = (source.parent / name).resolve()
    if beside.is_file() and beside.is_relative_to(root):
        return pathlib.PurePosixPath(beside.relative_to(root).as_posix())
    return pathlib.PurePosixPath(name)


includes = []  # (repository path of the source, line, include as written, its target)
for tree in TREES:
    for source in sorted((root / tree).rglob("*")):
        if not source.is_file() or source.suffix not in SOURCES:
            continue
        path = pathlib.PurePosixPath(source.relative_to(root).as_posix())
        text = source.read_text(errors="replace")
        for m in INCLUDE.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            includes.append((path, line, m.group(1), target_of(source, m.group(1))))

def folder_loops():
    """The includes between folders of internal/ that lie on a loop of folders."""
    edges = {}
    for path, line, written, target in includes:
        a, b = path.parent, target.parent
        if path.is_relative_to("internal") and target.is_relative_to("internal") and a != b:
            edges.setdefault(a, {}).setdefault(b, []).append(f"{path}:{line}: includes {written}")

    def reaches(start, goal):
        seen, todo = set(), [start]
        while todo:
            f = todo.pop()
            if f == goal:
                return True
            if f not in seen:
                seen.add(f)
                todo.extend(edges.get(f, {}))
        return False

    return [
        where
        for a, outs in sorted(edges.items())
        for b, places in sorted(outs.items())
        if reaches(b, a)
        for where in places
    ]


def pool_reached():
    """The includes by which a file under internal/uzonps reaches lib/pg/pool.hpp, each with
    the chain of includes that leads there."""
    out_of = {}
    for path, line, written, target in includes:
        out_of.setdefault(path, []).append((line, written, target))

    def chain(start):
        """The includes from `start` down to the pool's header, or None."""
        seen, todo = {start}, [(start, [])]
        while todo:
            f, steps = todo.pop(0)
            for line, written, target in out_of.get(f, []):
                step = steps + [f"{f}:{line}: includes {written}"]
                if target == POOL:
                    return step
                if target not in seen:
                    seen.add(target)
                    todo.append((target, step))
        return None

    found = []
    for path in sorted(out_of):
        if path.is_relative_to("internal/uzonps"):
            if (c := chain(path)) is not None:
                found.append(" -> ".join(c))
    return found


cases = []
broken = 0


def report(name, found):
    """One JUnit case for the rule `name`, failed by the offending includes `found`."""
    global broken
    if not found:
        cases.append(f'  <testcase classname="layers" name={quoteattr(name)}/>')
        return
    broken += 1
    print(f"{name}:\n  " + "\n  ".join(found), file=sys.stderr)
    cases.append(
        f'  <testcase classname="layers" name={quoteattr(name)}>'
        f"<failure message={quoteattr(found[0])}/></testcase>"
    )


for name, covers, banned in RULES:
    report(name, [
        f"{path}:{line}: includes {written}"
        for path, line, written, target in includes
        if covers(path) and banned(target)
    ])
report("the folders of internal include each other in no loop", folder_loops())
report("nothing under internal/uzonps reaches lib/pg/pool.hpp, not even through a header",
       pool_reached())

out.write_text(
    f'<testsuite name="layers" tests="{len(cases)}" failures="{broken}">\n'
    + "\n".join(cases)
    + "\n</testsuite>\n"
)
print(f"layers: {len(cases) - broken} of {len(cases)} rules hold")
sys.exit(1 if broken else 0)
