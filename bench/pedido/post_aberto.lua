-- POST /api/u-zo.nps/pedido for one of the 1,000 users "open-N" that already have an open
-- request: every answer is a refusal, as most answers are in real traffic.
function init(args)
  math.randomseed(os.time() + math.floor(os.clock() * 1e6))
  wrk.method = "POST"
  wrk.headers["Content-Type"] = "application/json"
end
function request()
  local body = string.format('{"produto_nome":"bench","inquilino_codigo":"T1","inquilino_nome":"Tenant",' ..
    '"usuario_codigo":"open-%d","usuario_nome":"User","usuario_email":"u@example.com"}', math.random(1, 1000))
  return wrk.format(nil, "/api/u-zo.nps/pedido", nil, body)
end
