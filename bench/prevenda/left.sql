-- What the pre-sale postings left (the sample store brings 4 pre-sales and 4 items).
select count(*) as pre_vendas, (select count(*) from PRE_ITENS) as itens from PRE_VENDAS;
