-- wrk: every request a new name (thread number and a counter), cycling over
-- VORMIK_NAMES names, for pictures of VORMIK_SIZE pixels. With VORMIK_HASHES
-- (a file of MD5s, one a line), requests as GitLab sends them to a
-- Gravatar-style server instead: a hash, a size of 32 to 160 (twice the shown
-- size), d=identicon, and a browser's Accept that lists WebP.
local names = tonumber(os.getenv("VORMIK_NAMES") or "200000")
local size = os.getenv("VORMIK_SIZE") or "256"
local hashFile = os.getenv("VORMIK_HASHES")
-- VORMIK_STYLE: another style served beside the classic one
local style = os.getenv("VORMIK_STYLE")
local styleQuery = (style and style ~= "") and ("&style=" .. style) or ""
local sizes = { 32, 48, 80, 96, 160 }
local threads = 0

function setup(thread)
    thread:set("first", threads * 7919)
    threads = threads + 1
end

function init(args)
    counter = first
    hashes = {}
    if hashFile then
        for line in io.lines(hashFile) do hashes[#hashes + 1] = line end
    end
    headers = { ["Accept"] = "image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8" }
end

function request()
    counter = counter + 1
    if #hashes == 0 then
        return wrk.format("GET", "/avatar/user-" .. (counter % names) .. ".png?size=" .. size .. styleQuery)
    end
    local hash = hashes[counter % #hashes + 1]
    return wrk.format("GET", "/avatar/" .. hash .. "?s=" .. sizes[counter % #sizes + 1] .. "&d=identicon", headers)
end
