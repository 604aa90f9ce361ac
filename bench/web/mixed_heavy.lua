-- The heavy client of mixed_load.sh: POST "/quelo" with the envelope in
-- QUELO_BODY, back to back on every connection. An answer that is not a
-- success counts as failed (the route answers its refusals with 200), so a
-- statement that stopped working cannot pass for a fast one.
wrk.method = "POST"
wrk.body = os.getenv("QUELO_BODY")
wrk.headers["Content-Type"] = "application/json"

local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  failed = 0
end

function response(status, headers, body)
  if status ~= 200 or body:sub(1, 15) ~= '{"success":true' then
    failed = failed + 1
  end
end

done = function(summary, latency, requests)
  local e = summary.errors
  local f = 0
  for _, t in ipairs(threads) do
    f = f + (t:get("failed") or 0)
  end
  io.write(string.format(
    "HEAVY p50=%.2f p90=%.2f p99=%.2f max=%.2f timeouts=%d errors=%d failed=%d requests=%d rate=%.1f\n",
    latency:percentile(50) / 1000, latency:percentile(90) / 1000, latency:percentile(99) / 1000,
    latency.max / 1000, e.timeout, e.connect + e.read + e.write + e.status, f, summary.requests,
    summary.requests / (summary.duration / 1e6)))
end
