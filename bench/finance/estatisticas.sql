/* Firebird keeps an index's statistics (its selectivity) from when the index
   was made or last measured, and the optimizer chooses its plans by them.
   The store's indexes were made on empty tables; a backup and restore
   builds every index again on the data and so measures it anew. This does
   the same for the indexes alone. */
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE N VARCHAR(63);
BEGIN
  FOR SELECT RDB$INDEX_NAME FROM RDB$INDICES WHERE RDB$SYSTEM_FLAG = 0 INTO :N DO
    EXECUTE STATEMENT 'SET STATISTICS INDEX ' || TRIM(:N);
END^
SET TERM ; ^
COMMIT;
