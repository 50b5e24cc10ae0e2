-- wrk: every request a new name (thread number and a counter), cycling over
-- VORMIK_NAMES names, for pictures of VORMIK_SIZE pixels.
local names = tonumber(os.getenv("VORMIK_NAMES") or "200000")
local size = os.getenv("VORMIK_SIZE") or "256"
local threads = 0

function setup(thread)
    thread:set("first", threads * 7919)
    threads = threads + 1
end

function init(args)
    counter = first
end

function request()
    counter = counter + 1
    return wrk.format("GET", "/avatar/user-" .. (counter % names) .. ".png?size=" .. size)
end
