"""Times the panel page, a deep panel page, the analysis page, the comment explorer (each page
with its count of matches), the themes page, the tenant pages and the CSV export over HTTP, the explorer's search against a trigram index, and the panel's former
queries straight on the database, for bench/painel/run.

Usage: medir.py PORT TOKEN SERVER_PID DATABASE_URL REPEATS
"""
import http.client
import statistics
import subprocess
import sys
import threading
import time

import psycopg2

port, token, pid, dburl, repeats = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
COOKIE = {"Cookie": f"uzo_nps_painel={token}"}


def quantis(ms):
    ms = sorted(ms)
    p99 = ms[min(len(ms) - 1, int(round(0.99 * (len(ms) - 1))))]
    return statistics.median(ms), p99


def get(conn, path):
    t = time.perf_counter()
    conn.request("GET", path, headers=COOKIE)
    r = conn.getresponse()
    body = r.read()
    ms = (time.perf_counter() - t) * 1000
    if r.status != 200 or b'<p class="badge">' in body[:20000]:
        raise SystemExit(f"{path}: HTTP {r.status} {body[:300]!r}")
    return ms


def http_medir(nome, path):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    get(conn, path)  # warm
    mediana, p99 = quantis([get(conn, path) for _ in range(repeats)])
    conn.close()
    print(f"  {nome:<34} median {mediana:8.1f} ms   p99 {p99:8.1f} ms")


def rss_kib():
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def csv_medir():
    amostras, parar = [], threading.Event()

    def vigiar():
        while not parar.is_set():
            amostras.append(rss_kib())
            time.sleep(0.2)

    antes = rss_kib()
    th = threading.Thread(target=vigiar)
    th.start()
    # curl takes the bytes: a client in Python would be slower than the server.
    saida = subprocess.run(
        ["curl", "-fsS", "-o", "/dev/null", "-b", COOKIE["Cookie"], "-w",
         "%{time_starttransfer} %{time_total} %{size_download}",
         f"http://127.0.0.1:{port}/painel/respostas.csv?produto=bench"],
        check=True, capture_output=True, text=True).stdout.split()
    parar.set()
    th.join()
    primeiro, segundos, total = float(saida[0]) * 1000, float(saida[1]), int(saida[2])
    db = psycopg2.connect(dburl)
    cur = db.cursor()
    cur.execute("SELECT count(*) FROM nps_bench WHERE status='respondido' AND valida")
    linhas = cur.fetchone()[0]
    db.close()
    print(f"  CSV export: {linhas} rows, {total / 1e6:.0f} MB in {segundos:.1f} s = {linhas / segundos:,.0f} rows/s;"
          f" first bytes after {primeiro:.0f} ms")
    print(f"  server RSS: {antes / 1024:.0f} MiB before; while streaming min {min(amostras) / 1024:.0f} MiB,"
          f" max {max(amostras) / 1024:.0f} MiB ({len(amostras)} samples)")


# The panel's queries as they were before the rollup and the answer index: what the page cost.
ANTES = {
    "monthly report (12 months)": """WITH base AS (SELECT date_trunc('month', respondido_em) AS mes, nota FROM nps_bench
      WHERE status='respondido' AND valida=true AND respondido_em IS NOT NULL
      AND respondido_em >= date_trunc('month', now()) - (12 * interval '1 month'))
      SELECT to_char(mes, 'YYYY-MM'), count(*) FILTER (WHERE nota BETWEEN 1 AND 6)::int,
      count(*) FILTER (WHERE nota BETWEEN 7 AND 8)::int, count(*) FILTER (WHERE nota BETWEEN 9 AND 10)::int,
      count(*)::int FROM base GROUP BY mes ORDER BY mes""",
    "answer list, page 1": """SELECT id, respondido_em, nota FROM nps_bench WHERE status='respondido' AND valida=true
      ORDER BY respondido_em DESC NULLS LAST LIMIT 50 OFFSET 0""",
    "answer list, page 20,000": """SELECT id, respondido_em, nota FROM nps_bench WHERE status='respondido' AND valida=true
      ORDER BY respondido_em DESC NULLS LAST LIMIT 50 OFFSET 999950""",
}


# The explorer's search straight on the database: the full-text index it uses against a
# trigram index (pg_trgm) on the unaccented text, for a common and a rare word.
BUSCAS = {
    "full text, common word": ("to_tsvector('uzonps_busca_pt', justificativa) @@ websearch_to_tsquery('uzonps_busca_pt', %s)", "atendimento"),
    "full text, rare word": ("to_tsvector('uzonps_busca_pt', justificativa) @@ websearch_to_tsquery('uzonps_busca_pt', %s)", "renovação"),
    "trigram, common word": ("uzonps_sem_acento(justificativa) ILIKE '%%' || uzonps_sem_acento(%s) || '%%'", "atendimento"),
    "trigram, rare word": ("uzonps_sem_acento(justificativa) ILIKE '%%' || uzonps_sem_acento(%s) || '%%'", "renovação"),
}


def busca_medir(vezes):
    db = psycopg2.connect(dburl)
    db.autocommit = True
    cur = db.cursor()
    t = time.perf_counter()
    cur.execute("CREATE EXTENSION IF NOT EXISTS pg_trgm")
    cur.execute("CREATE OR REPLACE FUNCTION uzonps_sem_acento(text) RETURNS text LANGUAGE sql IMMUTABLE"
                " PARALLEL SAFE AS $$ SELECT public.unaccent('public.unaccent', lower($1)) $$")
    cur.execute("CREATE INDEX IF NOT EXISTS bench_trgm ON nps_bench USING gin (uzonps_sem_acento(justificativa)"
                " gin_trgm_ops) WHERE status='respondido' AND valida=true AND justificativa IS NOT NULL")
    cur.execute("ANALYZE nps_bench")
    print(f"  trigram index built in {time.perf_counter() - t:.0f} s")
    cur.execute("SELECT pg_size_pretty(pg_relation_size(%s)), pg_size_pretty(pg_relation_size('bench_trgm'))",
                ("idx_nps_busca_nps_bench",))
    print("  index sizes: full text %s, trigram %s" % cur.fetchone())
    for nome, (cond, termo) in BUSCAS.items():
        sql = ("SELECT id, respondido_em, justificativa FROM nps_bench WHERE status='respondido' AND valida=true"
               f" AND justificativa IS NOT NULL AND {cond} ORDER BY respondido_em DESC NULLS LAST, id DESC LIMIT 50")
        ms = []
        for _ in range(vezes + 1):
            t = time.perf_counter()
            cur.execute(sql, (termo,))
            n = len(cur.fetchall())
            ms.append((time.perf_counter() - t) * 1000)
        mediana, p99 = quantis(ms[1:])
        print(f"  search: {nome:<26} median {mediana:8.1f} ms   p99 {p99:8.1f} ms  ({n} rows)")
    cur.execute("DROP INDEX bench_trgm")
    db.close()


def antes_medir(vezes):
    db = psycopg2.connect(dburl)
    db.autocommit = True
    cur = db.cursor()
    # Without the new indexes the planner had only sequential scans for these.
    cur.execute("SET enable_indexscan = off; SET enable_indexonlyscan = off; SET enable_bitmapscan = off")
    for nome, sql in ANTES.items():
        ms = []
        for _ in range(vezes):
            t = time.perf_counter()
            cur.execute(sql)
            cur.fetchall()
            ms.append((time.perf_counter() - t) * 1000)
        mediana, p99 = quantis(ms)
        print(f"  before: {nome:<26} median {mediana:8.1f} ms   p99 {p99:8.1f} ms")
    db.close()


print(f"Over HTTP, {repeats} requests each after one to warm up:")
http_medir("panel page (page 1)", "/painel?produto=bench")
http_medir("panel page 20,000", "/painel?produto=bench&pagina=20000")
http_medir("analysis page (12 months)", "/painel/analise?produto=bench")
http_medir("analysis page (36 months)", "/painel/analise?produto=bench&meses=36")
http_medir("analysis page, one tenant", "/painel/analise?produto=bench&inquilino=inq7")
http_medir("explorer, first page", "/painel/comentarios?produto=bench")
http_medir("explorer, common word", "/painel/comentarios?produto=bench&q=atendimento")
http_medir("explorer, less common word", "/painel/comentarios?produto=bench&q=renova%C3%A7%C3%A3o")
http_medir("explorer, rare word", "/painel/comentarios?produto=bench&q=cancelamento")
http_medir("explorer, absent word", "/painel/comentarios?produto=bench&q=inexistente")
http_medir("explorer, phrase, detractors", "/painel/comentarios?produto=bench&q=%22muito+bom%22&grupo=detratores")
http_medir("explorer, word, one tenant", "/painel/comentarios?produto=bench&q=boleto&inquilino=inq7")
http_medir("tenant page", "/painel/inquilino?codigo=inq7")
http_medir("tenant page, page 100", "/painel/inquilino?codigo=inq7&pagina=100")
http_medir("tenants list", "/painel/inquilinos")
http_medir("tenants search by name", "/painel/inquilinos?q=empresa+7")
http_medir("themes", "/painel/temas?produto=bench")
http_medir("themes, one tenant", "/painel/temas?produto=bench&inquilino=inq8")
busca_medir(max(3, repeats // 10))
csv_medir()
antes_medir(max(3, repeats // 10))
