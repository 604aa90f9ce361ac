-- A light client of mixed_load.sh: each connection pauses before each
-- request, a random time around PAUSE_MS (half to one and a half of it, so
-- that the requests do not fall in step with the heavy client's), and the
-- pause is not part of the latency.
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

-- The figures' line, as tail.lua writes it.
dofile(debug.getinfo(1, "S").source:sub(2):match("(.*/)") .. "../registers/tail.lua")
