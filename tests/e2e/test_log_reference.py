"""Every WARN and ERROR line the server can write is in the README's log reference.

The messages are read from the C++ sources: each call of a logger's Warn or Error, and Log
with slog::Level::Warn or slog::Level::Error. A message is a string literal, a choice of
string literals (a ?: chain), or a parameter of the function or lambda around the call (a
relay such as LogError(msg, err)), in which case every call of that relay gives the
messages: those in the same file, or, for a relay that its own file never calls (one the
handlers share), those in every source file. Anything else (a message built at run time, a level held in a variable)
fails the extraction rather than being skipped.
"""
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[2]
TREES = ("cmd", "internal", "lib")
SECTION = "### Linhas de log para alertas"

CALL = re.compile(r"(?:->|\.)\s*(Warn|Error|Log)\s*\(")
LITERAL = re.compile(r'"(?:[^"\\]|\\.)*"')


class Unreadable(Exception):
    pass


def strip_comments(text):
    """The source with comments blanked and string literals kept, offsets unchanged."""
    out = []
    i = 0
    while i < len(text):
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = len(text) if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.index("*/", i) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif text[i] == '"':
            m = LITERAL.match(text, i)
            out.append(m.group())
            i = m.end()
        elif text[i] == "'":
            m = re.compile(r"'(?:[^'\\]|\\.)*'").match(text, i)
            out.append(m.group())
            i = m.end()
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def arguments(text, open_paren):
    """The top-level arguments of the call whose "(" is at open_paren."""
    depth, start, args = 0, open_paren + 1, []
    i = open_paren
    while i < len(text):
        c = text[i]
        if c == '"':
            i = LITERAL.match(text, i).end()
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append(text[start:i].strip())
                return args
        elif c == "," and depth == 1:
            args.append(text[start:i].strip())
            start = i + 1
        i += 1
    raise Unreadable("unclosed call")


def literals_of(expr):
    """The messages an argument can be: one literal, or the values of a ?: chain of them."""
    if LITERAL.fullmatch(expr):
        return [expr[1:-1]]
    # c1 ? v1 : c2 ? v2 : v3, split at the ? and : (not at ::) outside the literals.
    found = []

    def keep(m):
        found.append(m.group()[1:-1])
        return f"@{len(found) - 1}@"

    masked = LITERAL.sub(keep, expr)
    pieces = [p.strip() for p in re.split(r"(?<!:)[?:](?!:)", masked)]
    values = pieces[1::2] + [pieces[-1]]
    if len(pieces) < 3 or len(pieces) % 2 == 0 or not all(re.fullmatch(r"@\d+@", v) for v in values):
        return None
    return [found[int(v.strip("@"))] for v in values]


HEAD = re.compile(
    r"(\w+)\s*(?:=\s*\[[^\]]*\]\s*)?\(([^()]*)\)\s*(?:const\s*)?(?:->\s*[\w:<>]+\s*)?\{")


def body_end(text, open_brace):
    depth = 0
    for i in range(open_brace, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i
    return len(text)


def relay_of(text, at, name):
    """The innermost function or lambda around offset `at` with a parameter `name`: its name
    (for a lambda, the variable holding it), the parameter's index and where it is defined."""
    best = None
    for m in HEAD.finditer(text, 0, at):
        if body_end(text, m.end() - 1) < at:
            continue
        params = [p.strip() for p in m.group(2).split(",")]
        for i, p in enumerate(params):
            if re.search(rf"\b{re.escape(name)}$", p):
                best = (m.group(1), i, m.start(1))
    return best


def source_files():
    for tree in TREES:
        for path in sorted((ROOT / tree).rglob("*")):
            if path.suffix in (".cpp", ".hpp") and not path.is_relative_to(ROOT / "lib/slog"):
                yield path


def messages_in(path, others=()):
    """{level: {message: [where, ...]}} for one source file; `others` are the other source
    files, searched for the calls of a relay that its own file never calls."""
    text = strip_comments(path.read_text())
    texts = {path: text}
    out = {"WARN": {}, "ERROR": {}}

    def text_of(p):
        if p not in texts:
            texts[p] = strip_comments(p.read_text())
        return texts[p]

    def place(p, offset):
        rel = p.relative_to(ROOT) if p.is_relative_to(ROOT) else p.name
        return f"{rel}:{text_of(p).count(chr(10), 0, offset) + 1}"

    def where(offset):
        return place(path, offset)

    def add(level, expr, offset, seen=(), p=path):
        t = text_of(p)
        msgs = literals_of(expr)
        if msgs is not None:
            for msg in msgs:
                out[level].setdefault(msg, []).append(place(p, offset))
            return
        if not re.fullmatch(r"\w+", expr):
            raise Unreadable(f"{place(p, offset)}: a {level} message that is not a literal: {expr}")
        relay = relay_of(t, offset, expr)
        if relay is None or (p, relay) in seen:
            raise Unreadable(f"{place(p, offset)}: {level} message {expr} is no parameter of a relay")
        fn, index, defined_at = relay
        call = re.compile(rf"(?<![\w.>:])\b{fn}\b\s*(?:=\s*\[[^\]]*\]\s*)?\(")
        def calls_in(q):
            found = False
            qt = text_of(q)
            for m in call.finditer(qt):
                if q == p and m.start() == defined_at:
                    continue
                before = re.search(r"([\w:>&*]+)\s*$", qt[max(0, m.start() - 80):m.start()])
                if before and before.group(1) not in ("return", "else", "do"):
                    continue  # a declaration, such as "void LogError(...)", not a call
                args = arguments(qt, m.end() - 1)
                if len(args) <= index:
                    raise Unreadable(f"{place(q, m.start())}: relay {fn} called without its message")
                add(level, args[index], m.start(), seen + ((p, relay),), q)
                found = True
            return found

        used = calls_in(p)
        if not used and p == path:
            used = any([calls_in(q) for q in others])
        if not used:
            raise Unreadable(f"{place(p, offset)}: relay {fn} is never called with a message")

    for m in CALL.finditer(text):
        args = arguments(text, m.end() - 1)
        if m.group(1) == "Log":
            level = args[0] if args else ""
            if level in ("slog::Level::Info", "slog::Level::Debug"):
                continue
            if level not in ("slog::Level::Warn", "slog::Level::Error"):
                raise Unreadable(f"{where(m.start())}: Log with a level that is not a constant: {level}")
            add("WARN" if level.endswith("Warn") else "ERROR", args[1], m.start())
        else:
            add("WARN" if m.group(1) == "Warn" else "ERROR", args[0], m.start())
    return out


def logged_messages():
    found = {"WARN": {}, "ERROR": {}}
    files = list(source_files())
    for path in files:
        for level, msgs in messages_in(path, [f for f in files if f != path]).items():
            for msg, places in msgs.items():
                found[level].setdefault(msg, []).extend(places)
    return found


def reference_section():
    readme = (ROOT / "README.md").read_text()
    start = readme.index(SECTION)
    end = readme.find("\n### ", start + len(SECTION))
    return readme[start:end if end >= 0 else len(readme)]


def test_every_warn_and_error_line_is_in_the_log_reference():
    found = logged_messages()
    # The extraction itself: what the code is known to write, in each of its forms.
    assert "erro ao verificar sessao" in found["ERROR"]  # through FalhaBanco(w, msg, err)
    assert "erro na retencao" in found["ERROR"]  # a literal inside a relay without msg
    assert "erro ao checar pedido em aberto" in found["ERROR"]  # a ?: chain of literals
    assert "erro ao contar entregas" in found["ERROR"]  # through a lambda
    assert "webhook_falhou" in found["WARN"]
    section = reference_section()
    missing = [f"{level} {msg} ({', '.join(places)})" for level, msgs in found.items()
               for msg, places in sorted(msgs.items()) if f"`{msg}`" not in section]
    assert not missing, "not in the README's log reference:\n" + "\n".join(missing)


def test_the_extraction_refuses_what_it_cannot_read(tmp_path):
    for source in ('void f(std::string m) { slog::Default()->Error(m + "x"); }',
                   'void f() { slog::Default()->Warn(Mensagem()); }',
                   'void f(slog::Level l) { log->Log(l, "x", {}); }',
                   'void f() { std::string m = "x"; log->Error(m); }',
                   'void g(std::string_view m) {}\nvoid f() { log->Error(m); }',
                   'void r(std::string_view m) { log->Error(m); }\nvoid f(std::string s) { r(s); }'):
        path = tmp_path / "probe.cpp"
        path.write_text(source)
        try:
            messages_in(path)
        except Unreadable:
            continue
        raise AssertionError(f"read without complaint: {source}")
    path = tmp_path / "relay.cpp"
    path.write_text('void r(std::string_view m, int) { log->Error(m, {}); }\n'
                    'void f(bool b) { r(b ? "um" : "dois", 1); r("tres", 2); }')
    assert sorted(messages_in(path)["ERROR"]) == ["dois", "tres", "um"]
