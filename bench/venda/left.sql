-- What the sale postings left.
select count(*) as vendas, (select count(*) from ITENS) as itens,
       (select count(*) from MESA_COMA_VENDA_IMP) as impressoes from VENDAS;
