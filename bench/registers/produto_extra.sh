#!/usr/bin/env bash
# The counter's barcode lookup, the apps' change feed (20,000 changes, a
# page of 100 after a recent one) and a 1 MB product picture sent from the
# image folder on disk, under load: bench/registers/produto_extra.sh BUILD_DIR
# DURATION (default 10s) and PORT are passed on to bench/wrk/run-kalvex.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
pics=$(mktemp -d)
sql=$(mktemp)
trap 'rm -rf "$pics" "$sql"' EXIT
head -c 1048576 /dev/urandom > "$pics/1.jpg"
cat > "$sql" <<SQL
UPDATE DADOSEMPRESA_CONFIG_GERAIS SET IMAGEMEMDISCO = '1', LOCAL_SALVAR_IMAGEM = '$pics/';
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE i INTEGER = 0;
BEGIN
  WHILE (i < 20000) DO
  BEGIN
    INSERT INTO ALT_PRODUTOS (CODPRODUTO, DATA_ALT) VALUES (MOD(:i, 20) + 1, CURRENT_DATE);
    i = i + 1;
  END
END^
SET TERM ; ^
COMMIT;
SQL
BENCH_SQL="$sql" bash "$here/../wrk/run-kalvex.sh" "${1:?build folder}" \
  "/produtos/7894900011517/codigodebarras" "/atualizacoesprodutos?ultimaalteracao=19900&limit=100" \
  "/produtos/1/imagem"
