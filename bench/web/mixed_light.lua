-- A light client of mixed_load.sh: each connection pauses before each
-- request, a random time around PAUSE_MS (half to one and a half of it, so
-- that the requests do not fall in step with the heavy client's), and the
-- pause is not part of the latency. The same line as tail.lua: figures in
-- milliseconds of the answers within wrk's --timeout, the answers slower
-- than that, and the rate.
local pause = tonumber(os.getenv("PAUSE_MS") or "400")
local count = 0

function setup(thread)
  count = count + 1
  thread:set("seed", count)
end

function init(args)
  math.randomseed(os.time() * 1000 + seed)
end

function delay()
  return math.floor(pause * (0.5 + math.random()))
end

done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    "TAIL p50=%.2f p90=%.2f p99=%.2f max=%.2f timeouts=%d errors=%d requests=%d rate=%.1f\n",
    latency:percentile(50) / 1000, latency:percentile(90) / 1000, latency:percentile(99) / 1000,
    latency.max / 1000, e.timeout, e.connect + e.read + e.write + e.status, summary.requests,
    summary.requests / (summary.duration / 1e6)))
end
