-- POST "/novopedido": one table order of a pizza (3 variations) and a soda.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"

local template = '{"id":%d,"client":{"name":"Bench","phone_number":"27999990000"},' ..
  '"payment":{"id":1,"idExterno":1,"name":"Dinheiro"},"created_at":"2024-05-10 20:15:30",' ..
  '"formatedAddress":"Pedido para Mesa: %d","shippingFee":0,"discount":0,"subtotal":50.5,"total":50.5,' ..
  '"obs":"","itens":[{"idExterno":16,"name":"Pizza","price":45,"quantity":1,"obs":"",' ..
  '"variations":[{"idExterno":13,"price":20,"quantity":1},{"idExterno":14,"price":20,"quantity":1},' ..
  '{"idExterno":5,"price":5,"quantity":1}]},' ..
  '{"idExterno":1,"name":"Refri","price":5.5,"quantity":1,"obs":"","variations":[]}]}'

local mesas = tonumber(os.getenv("MESAS") or "50")
local n = 0

function setup(thread)
  thread:set("seed", math.random(1, 1000000))
end

function init(args)
  math.randomseed(seed or os.time())
end

function request()
  n = n + 1
  return wrk.format(nil, nil, nil, string.format(template, n, math.random(1, mesas)))
end
