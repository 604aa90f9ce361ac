/* A store with years of sales for the report benchmark: 5,000 more
   products, 100,000 sales from January 2022 on (about 90 a day) over the
   sample's customers, five salespeople and five payment codes, and three
   items per sale (300,000 items) with their unit cost. Everything is
   derived from the row number, so every run builds the same store. */
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE I INTEGER = 1;
  DECLARE J INTEGER;
  DECLARE P INTEGER;
  DECLARE PRECO NUMERIC(18,2);
  DECLARE QTD NUMERIC(18,3);
  DECLARE SUBTOTAL NUMERIC(18,2);
BEGIN
  WHILE (I <= 5000) DO
  BEGIN
    INSERT INTO PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, VALORUNIT_PRODUTO, QTADE_PRODUTO, CUSTO, LUCRO_PRODUTO,
        COD_GRUPOPRODUTO, SUBGRUPO_PRODU, MARCA)
      VALUES (1000 + :I, 'Produto de carga ' || LPAD(:I, 5, '0'), MOD(:I, 97) + 1.99, MOD(:I, 50),
        (MOD(:I, 97) + 1.99) * 0.6, 66.67, MOD(:I, 5) + 1, MOD(:I, 8) + 1, MOD(:I, 4) + 1);
    I = I + 1;
  END
  I = 1;
  WHILE (I <= 100000) DO
  BEGIN
    SUBTOTAL = 0;
    J = 0;
    WHILE (J < 3) DO
    BEGIN
      P = 1001 + MOD(:I * 7 + :J * 1231, 5000);
      PRECO = MOD(:P, 97) + 1.99;
      QTD = MOD(:I + :J, 4) + 1;
      INSERT INTO ITENS (NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, DESCONTO, CUSTO)
        VALUES (:I, :P, :PRECO, :QTD, 0, :PRECO * 0.6);
      SUBTOTAL = SUBTOTAL + PRECO * QTD;
      J = J + 1;
    END
    INSERT INTO VENDAS (NUM_VENDA, NUM_CLIENTE, DATA_VENDA, SUBTOTAL_VENDA, DESCONTO_VENDA, ACRESC_VENDA,
        VENDEDOR, FORMAPGTO)
      VALUES (:I, MOD(:I, 6) + 1, DATEADD(:I / 90 DAY TO DATE '2022-01-01'), :SUBTOTAL,
        IIF(MOD(:I, 10) = 0, 1.00, 0), IIF(MOD(:I, 25) = 0, 0.50, 0), MOD(:I, 5) + 1,
        SUBSTRING('DCBXR' FROM MOD(:I, 5) + 1 FOR 1));
    I = I + 1;
  END
END^
SET TERM ; ^
SET GENERATOR GEN_VENDAS TO 100000;
COMMIT;

/* The indexes were made on empty tables; a store database's statistics
   are those of its data (a restore recomputes them), and the optimizer
   chooses its plans by them. */
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE N VARCHAR(63);
BEGIN
  FOR SELECT RDB$INDEX_NAME FROM RDB$INDICES WHERE RDB$SYSTEM_FLAG = 0 INTO :N DO
    EXECUTE STATEMENT 'SET STATISTICS INDEX ' || TRIM(:N);
END^
SET TERM ; ^
COMMIT;
