-- PATCH /api/u-zo.nps/bench/{id} with a score and the finish flag, once for each id of the
-- file named by the first script argument (one id a line), the ids shared out among the
-- threads. A thread that has used its share goes round it again: finishing a record again
-- with the same score changes nothing and so raises no event.
local threads = 0
function setup(thread)
  threads = threads + 1
  thread:set("tid", threads)
  thread:set("nthreads", 0)
end
function init(args)
  ids = {}
  local i = 0
  for line in io.lines(args[1]) do
    if i % 4 == tid - 1 then ids[#ids + 1] = line end
    i = i + 1
  end
  n = 0
  wrk.method = "PATCH"
  wrk.headers["Content-Type"] = "application/json"
end
function request()
  n = n + 1
  local k = (n - 1) % #ids + 1
  local body = string.format('{"nota":%d,"justificativa":"bench","finalizar":true}', k % 10 + 1)
  return wrk.format(nil, "/api/u-zo.nps/bench/" .. ids[k], nil, body)
end
