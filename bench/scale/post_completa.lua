-- POST "/comandamesa/lancacompleta": one waiter's-app order of two items to
-- a table drawn from 1..TABLES (default 200), so the first postings open
-- tables never used and later ones add to open tables.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"

local template = '[{"LANCADO_POR":1,"NUM_MESA_COMA":%d,"MESA":%d,"itens":[' ..
  '{"NUM_PRODUTO":1,"VALOR_PRODUTO":5.5,"QTDE_PRODUTO":1,"OBS_ITEM_MESA":"","itensadicionais":[],"itensfracionados":[]},' ..
  '{"NUM_PRODUTO":9,"VALOR_PRODUTO":4.5,"QTDE_PRODUTO":2,"OBS_ITEM_MESA":"","itensadicionais":[],"itensfracionados":[]}]}]'

local tables = tonumber(os.getenv("TABLES") or "200")

function setup(thread)
  thread:set("seed", math.random(1, 1000000))
end

function init(args)
  math.randomseed(seed or os.time())
end

function request()
  local n = math.random(1, tables)
  return wrk.format(nil, nil, nil, string.format(template, n, n))
end
