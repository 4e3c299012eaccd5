"""Adds up the results of every test runner into one line: "N passed, N failed"."""
import pathlib
import re
import sys
import xml.etree.ElementTree as ET

passed = failed = skipped = 0
results = pathlib.Path(sys.argv[1])
for xml in sorted(results.glob("*.xml")):
    root = ET.parse(xml).getroot()
    suites = [root] if root.tag == "testsuite" else root.iter("testsuite")
    for s in suites:
        total = int(s.get("tests", 0))
        bad = int(s.get("failures", 0)) + int(s.get("errors", 0))
        skip = int(s.get("skipped", 0)) + int(s.get("disabled", 0))
        passed += total - bad - skip
        failed += bad
        skipped += skip
for tap in sorted(results.glob("*.tap")):
    text = tap.read_text()
    for key, n in re.findall(r"^# (pass|fail|skipped|todo) (\d+)$", text, re.M):
        if key == "pass":
            passed += int(n)
        elif key == "fail":
            failed += int(n)
        else:
            skipped += int(n)
    # Tests a name pattern left out were not chosen, rather than skipped.
    skipped -= len(re.findall(r"# SKIP test name does not match pattern$", text, re.M))
line = f"{passed} passed, {failed} failed"
if skipped:
    line += f", {skipped} skipped"
print(line)
