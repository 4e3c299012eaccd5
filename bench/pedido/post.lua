-- POST /api/u-zo.nps/pedido with a user code that no other request uses. The first script
-- argument names the run, so that runs against the same table do not share user codes.
local threads = 0
function setup(thread)
  threads = threads + 1
  thread:set("tid", threads)
end
function init(args)
  run = args[1] or "0"
  n = 0
  wrk.method = "POST"
  wrk.headers["Content-Type"] = "application/json"
end
function request()
  n = n + 1
  local body = string.format('{"produto_nome":"bench","inquilino_codigo":"T1","inquilino_nome":"Tenant",' ..
    '"usuario_codigo":"wrk-%s-%d-%d","usuario_nome":"User","usuario_email":"u@example.com"}', run, tid, n)
  return wrk.format(nil, "/api/u-zo.nps/pedido", nil, body)
end
