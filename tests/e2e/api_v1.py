"""Helpers for the results API tests: tokens, a server with them (and, as the fixtures
`server` and `cookie`, one per test module with a panel session on it), and a minimal JSON
Schema check for the response shapes the OpenAPI document declares."""
import hashlib
import json
import re
import uuid

import pytest

from harness import Server
from test_painel import login, token_de

TOKEN_BI = "tok-bi-" + uuid.uuid4().hex
TOKEN_CRM = "tok-crm-" + uuid.uuid4().hex


def sha(t):
    return hashlib.sha256(t.encode()).hexdigest()


def tokens_env(*pares):
    return ",".join(f"{nome}:{sha(tok)}" for nome, tok in pares)


def api_server(database_url, tokens=(("bi", TOKEN_BI), ("crm", TOKEN_CRM)), **env):
    e = {"DATABASE_URL": database_url, "SENHA_PAINEL": "segredo-do-painel",
         "API_TOKENS": tokens_env(*tokens) if tokens else None}
    e.update(env)
    return Server(env=e).start().wait_ready()


@pytest.fixture(scope="module")
def server(database_url):
    """A module's server with both tokens; a test module takes it by importing it."""
    s = api_server(database_url)
    yield s
    s.stop()


@pytest.fixture(scope="module")
def cookie(server):
    """A panel session on that server, as a request header."""
    return {"Cookie": f"uzo_nps_painel={token_de(login(server))}"}


def get(server, path, token=TOKEN_BI, timeout=60):
    headers = {"Authorization": f"Bearer {token}"} if token else {}
    return server.request("GET", "/api/v1" + path, headers=headers, timeout=timeout)


def post(server, path, body, token=TOKEN_BI):
    return server.request("POST", "/api/v1" + path, body=json.dumps(body),
                          headers={"Authorization": f"Bearer {token}",
                                   "Content-Type": "application/json"})


def deref(doc, schema):
    while isinstance(schema, dict) and "$ref" in schema:
        node = doc
        for part in schema["$ref"].lstrip("#/").split("/"):
            node = node[part]
        schema = node
    return schema


TYPES = {"string": str, "integer": int, "boolean": bool, "object": dict, "array": list,
         "null": type(None)}


def check(doc, schema, value, where="$"):
    """Checks `value` against the subset of JSON Schema the document uses, strictly: every
    listed property required by the schema is there with its type, and no unlisted key."""
    schema = deref(doc, schema)
    if "allOf" in schema:
        for s in schema["allOf"]:
            check(doc, s, value, where)
        return
    types = schema.get("type")
    if types is not None:
        types = types if isinstance(types, list) else [types]
        ok = any(isinstance(value, TYPES[t]) and not (t == "integer" and isinstance(value, bool))
                 for t in types)
        assert ok, f"{where}: {value!r} is not {types}"
    if value is None:
        return
    if "enum" in schema:
        assert value in schema["enum"], f"{where}: {value!r} not in {schema['enum']}"
    if isinstance(value, dict) and "properties" in schema:
        props = schema["properties"]
        for k in schema.get("required", []):
            assert k in value, f"{where}: missing {k}"
        extra = set(value) - set(props)
        assert not extra, f"{where}: keys the document does not list: {extra}"
        for k, v in value.items():
            check(doc, props[k], v, f"{where}.{k}")
    if isinstance(value, list) and "items" in schema:
        for i, v in enumerate(value):
            check(doc, schema["items"], v, f"{where}[{i}]")
    if isinstance(value, str) and schema.get("format") == "date-time":
        assert re.fullmatch(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?[+-]\d{2}:\d{2}", value), where
    if isinstance(value, int) and "minimum" in schema:
        assert schema["minimum"] <= value <= schema.get("maximum", value), where
