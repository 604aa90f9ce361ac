-- POST "/venda": one sale of 3 items (products drawn from the 20 of the
-- sample store, so postings meet on the same stock rows now and then) and
-- one cash payment, which also writes a cash entry.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"

local template = '[{"CLIENTE":1,"SUBTOTAL":30,"DESCONTO":1,"DATA":"2024-03-15","USUARIO":"BENCH",' ..
  '"itens":[{"NUMPRODUTO":"%d","PRECO":10,"QUATIDADE":1},{"NUMPRODUTO":"%d","PRECO":10,"QUATIDADE":1},' ..
  '{"NUMPRODUTO":"%d","PRECO":10,"QUATIDADE":1}],"pagamentos":[{"FORMA_PGTO":"D","VALOR":29}],' ..
  '"parcelasaprazo":[],"supertef":[]}]'

local products = tonumber(os.getenv("VENDA_PRODUCTS") or "20")

function setup(thread)
  thread:set("seed", math.random(1, 1000000))
end

function init(args)
  math.randomseed(seed or os.time())
end

function request()
  local body = string.format(template, math.random(1, products), math.random(1, products),
                             math.random(1, products))
  return wrk.format(nil, nil, nil, body)
end
