-- One line that tail.sh reads: the latency figures in milliseconds (of the
-- answers that came within wrk's --timeout), the answers slower than that,
-- and the rate.
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    "TAIL p50=%.2f p90=%.2f p99=%.2f max=%.2f timeouts=%d errors=%d requests=%d rate=%.1f\n",
    latency:percentile(50) / 1000, latency:percentile(90) / 1000, latency:percentile(99) / 1000,
    latency.max / 1000, e.timeout, e.connect + e.read + e.write + e.status, summary.requests,
    summary.requests / (summary.duration / 1e6)))
end
