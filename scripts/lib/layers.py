"""Checks that includes point only down the layers: cmd -> internal -> lib.

No file in lib/ may include from internal/ or cmd/, and no file in internal/ from cmd/.
Usage: layers.py ROOT OUT.xml. Prints each offending include, writes a JUnit file with one
test per rule, and exits non-zero when any rule is broken.
"""
import pathlib
import re
import sys
from xml.sax.saxutils import quoteattr

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)
# folder -> the top-level folders its files must not include from
RULES = {"lib": ("internal", "cmd"), "internal": ("cmd",)}

root = pathlib.Path(sys.argv[1]).resolve()
out = pathlib.Path(sys.argv[2])


def target_of(source: pathlib.Path, name: str) -> pathlib.PurePosixPath:
    """The repository path an include names: beside the including file when such a file
    exists there, else from the repository root (the one include directory)."""
    beside = (source.parent / name).resolve()
    if beside.is_file() and beside.is_relative_to(root):
        return pathlib.PurePosixPath(beside.relative_to(root).as_posix())
    return pathlib.PurePosixPath(name)


cases = []
broken = 0
for folder, banned in RULES.items():
    found = []
    for source in sorted((root / folder).rglob("*")):
        if not source.is_file() or source.suffix not in (".hpp", ".cpp", ".h", ".c"):
            continue
        text = source.read_text(errors="replace")
        for m in INCLUDE.finditer(text):
            target = target_of(source, m.group(1))
            if target.parts and target.parts[0] in banned:
                line = text.count("\n", 0, m.start()) + 1
                found.append(f"{source.relative_to(root)}:{line}: includes {m.group(1)}")
    name = f"{folder} includes nothing from {' or '.join(banned)}"
    if found:
        broken += 1
        print("\n".join(found), file=sys.stderr)
        cases.append(
            f'  <testcase classname="layers" name={quoteattr(name)}>'
            f"<failure message={quoteattr(found[0])}/></testcase>"
        )
    else:
        cases.append(f'  <testcase classname="layers" name={quoteattr(name)}/>')

out.write_text(
    f'<testsuite name="layers" tests="{len(cases)}" failures="{broken}">\n'
    + "\n".join(cases)
    + "\n</testsuite>\n"
)
print(f"layers: {len(cases) - broken} of {len(cases)} rules hold")
sys.exit(1 if broken else 0)
