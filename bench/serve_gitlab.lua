-- wrk: requests as GitLab sends them to a Gravatar-style server: the MD5 of an
-- e-mail (one a line of VORMIK_HASHES), a size of 32 to 160 (twice the shown
-- size), d=identicon, and a browser's Accept that lists WebP.
local sizes = { 32, 48, 80, 96, 160 }
local threads = 0

function setup(thread)
    thread:set("first", threads * 7919)
    threads = threads + 1
end

function init(args)
    counter = first
    hashes = {}
    for line in io.lines(os.getenv("VORMIK_HASHES")) do hashes[#hashes + 1] = line end
    headers = { ["Accept"] = "image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8" }
end

function request()
    counter = counter + 1
    local hash = hashes[counter % #hashes + 1]
    local size = sizes[counter % #sizes + 1]
    return wrk.format("GET", "/avatar/" .. hash .. "?s=" .. size .. "&d=identicon", headers)
end
