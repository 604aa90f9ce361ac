/* 5,000 more products for the register list benchmark, spread over the
   sample's groups, subgroups and brands. */
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE I INTEGER = 1;
BEGIN
  WHILE (I <= 5000) DO
  BEGIN
    INSERT INTO PRODUTOS (DESC_PRODUTO, VALORUNIT_PRODUTO, QTADE_PRODUTO, DADOSADIC,
        COD_GRUPOPRODUTO, SUBGRUPO_PRODU, MARCA, REFE_PRODUTO, ID_REGIAOPROD)
      VALUES ('Produto de carga ' || LPAD(:I, 5, '0'), MOD(:I, 97) + 0.99, MOD(:I, 50),
        'Item de teste de carga', MOD(:I, 5) + 1, MOD(:I, 8) + 1, MOD(:I, 4) + 1,
        'CARGA' || :I, MOD(:I, 2) + 1);
    I = I + 1;
  END
END^
SET TERM ; ^
COMMIT;
