-- wrk -t8 -c32 -d10s -s bench/web/get_small.lua http://127.0.0.1:9000/produtos/1
-- TOKEN is the line printed by web_bench_server.
local token = os.getenv("TOKEN") or ""
wrk.headers["Authorization"] = "Bearer " .. token
