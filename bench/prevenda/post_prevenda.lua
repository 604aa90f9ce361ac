-- POST "/prevenda": one pre-sale of 3 items of the sample store's products.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '[{"CLIENTE":1,"SUBTOTAL":30,"DESCONTO":1,"DATA":"2024-03-15","VENDEDOR":2,"USUARIO":"BENCH",' ..
  '"itens":[{"NUMPRODUTO":"1","PRECO":10,"QUATIDADE":1},{"NUMPRODUTO":"9","PRECO":10,"QUATIDADE":1},' ..
  '{"NUMPRODUTO":"16","PRECO":10,"QUATIDADE":1,"DESCONTO":1}]}]'
