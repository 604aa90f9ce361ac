/* A busy store's three years for the finance reports and the panel, built
   at every run (nothing here is a stored database): per unit of ESCALA
   (10 unless the runner sets another) 20,000 sales with an item and two
   instalments each, 2,000 payables, 5,000 expenses and 10,000 counter cash
   movements; at 10, 200,000 sales, 400,000 instalments, 20,000 payables,
   50,000 expenses and 100,000 cash movements. Dates run back from today,
   so the panel's recent months and their year-earlier twins both hold
   sales. */
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE escala INTEGER = 10;
  DECLARE n INTEGER = 1;
  DECLARE d DATE;
BEGIN
  WHILE (n <= 20000 * escala) DO
  BEGIN
    d = DATEADD(-MOD(n, 1095) DAY TO CURRENT_DATE);
    INSERT INTO VENDAS (NUM_VENDA, NUM_CLIENTE, DATA_VENDA, SUBTOTAL_VENDA, DESCONTO_VENDA, ACRESC_VENDA, VENDEDOR)
      VALUES (100000 + :n, MOD(:n, 6) + 1, :d, 50 + MOD(:n, 97), 0, 0, MOD(:n, 5) + 1);
    INSERT INTO ITENS (NUM_ITEM, NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, CUSTO)
      VALUES (100000 + :n, 100000 + :n, MOD(:n, 20) + 1, 50 + MOD(:n, 97), 1, 20);
    INSERT INTO PARCELAS (CODBARRA_PARCELA, NUM_VENDA, NUM_PARCELA, VALOR_PARCELA, VENC_PARCELA, VALORPAGO_PARCELA, TIPO_DOCU)
      VALUES (200000 + 2 * :n, 100000 + :n, 1, 25, :d + 30, IIF(MOD(:n, 3) = 0, 0, 25), 1);
    INSERT INTO PARCELAS (CODBARRA_PARCELA, NUM_VENDA, NUM_PARCELA, VALOR_PARCELA, VENC_PARCELA, VALORPAGO_PARCELA, TIPO_DOCU)
      VALUES (200001 + 2 * :n, 100000 + :n, 2, 25, :d + 60, 0, 2);
    IF (n <= 2000 * escala) THEN
      INSERT INTO CONTASPAGAR (COD_CONTAPAGAR, CODFONEC_CONTAPAGAR, NUMDOC_CONTAPAGAR, DTAVENCTO_CONTAPAGAR,
                               VALOR_CONTAPAGAR, VALORPAGO_CONTAPAGAR, PAGO_CONTAPAGAR, CENTROCUSTO)
        VALUES (1000 + :n, MOD(:n, 3) + 1, 'C' || :n, :d + 20, 100, 0, IIF(MOD(:n, 4) = 0, 'S', 'N'), MOD(:n, 3) + 1);
    IF (n <= 5000 * escala) THEN
      INSERT INTO DESPESAS (DATA_DESP, HIST_DESP, VALOR_DESP, TIPO_DESP, COD_FORNEC, COD_TIPODESP, CENTRODECUSTO)
        VALUES (:d, 'Carga ' || :n, 10 + MOD(:n, 50), 'D', MOD(:n, 3) + 1, MOD(:n, 3) + 1, MOD(:n, 3) + 1);
    IF (n <= 10000 * escala) THEN
      INSERT INTO CAIXA (CODMOVI_CAIXA, DATAMOVI_CAIXA, HISTMOV_CAIXA, ENTRADA_CAIXA, SAIDA_CAIXA, TIPO_MOVCAIXA, CAIU, USUARIOCX, ABERTURA)
        VALUES (100000 + :n, :d, 'MOV ' || :n, 10, 0, 1, 1, 'MARIA', 0);
    n = n + 1;
  END
END^
SET TERM ; ^
COMMIT;
