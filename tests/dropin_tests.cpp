// Drop-in avatars: the URL forms and sizes apps' avatar settings send, any
// size by area averaging, background and rounded corners, and the headers a
// page of another origin (or a browser opening an SVG) needs.
#include <gtest/gtest.h>
#include <md5.h>
#include <sha2.h>
#include <webp/decode.h>
#include <math.h>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include "avatar/avatar_render.h"
#include "avatar/name_picks.h"
#include "export/picture_look.h"
#include "tests/support/app_driver.h"
#include "tests/support/batch_program.h"
#include "tests/support/browser.h"
#include "tests/support/fixture_images.h"
#include "tests/support/http_client.h"

// A picture's pixels, RGBA row by row (PNG or WebP); width 0 when it does not decode
struct Picture {
    int width;
    int height;
    std::vector<Color> pixels;
};

static Picture Decode(const std::string &bytes)
{
    Picture picture = { 0, 0, {} };
    if ((bytes.size() > 12) && (bytes.compare(0, 4, "RIFF") == 0)) {
        uint8_t *rgba = WebPDecodeRGBA((const uint8_t *)bytes.data(), bytes.size(), &picture.width, &picture.height);
        if (rgba != NULL) picture.pixels.assign((Color *)rgba, (Color *)rgba + (size_t)picture.width*picture.height);
        WebPFree(rgba);
        return picture;
    }
    Image image = LoadImageFromMemory(".png", (const unsigned char *)bytes.data(), (int)bytes.size());
    if (image.data != NULL) {
        ImageFormat(&image, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
        picture = { image.width, image.height, std::vector<Color>((Color *)image.data, (Color *)image.data + (size_t)image.width*image.height) };
    }
    UnloadImage(image);
    return picture;
}

static bool Same(const Picture &a, const Picture &b)
{
    return (a.width == b.width) && (a.height == b.height) && (a.pixels.size() == b.pixels.size()) &&
           std::equal(a.pixels.begin(), a.pixels.end(), b.pixels.begin(), SameColor);
}

// Writes the names' avatars with vormikx64-batch and the extra arguments into
// folder/out; the files' pictures by name
static std::map<std::string, Picture> BatchPictures(const std::string &folder, const std::string &out, const std::set<std::string> &names,
                                                    const std::vector<std::string> &extra)
{
    std::vector<std::string> args = { "--out", out, "--quiet" };
    args.insert(args.end(), extra.begin(), extra.end());
    for (const std::string &name : names) { args.push_back("--name"); args.push_back(name); }
    ProgramRun run = RunBatch(args, folder);
    EXPECT_EQ(run.status, 0) << run.err;
    std::map<std::string, Picture> pictures;
    for (const std::string &name : names) {
        char file[NAMED_FILE_LENGTH + 1] = "";
        WriteNamedAvatarFile(name, file);
        pictures[name] = Decode(ReadText(folder + "/" + out + "/" + file));
    }
    return pictures;
}

// ---- Any size: area averaging from the next whole multiple above ----

// The exact box means of the block-scaled picture, worked out apart from the
// program: in floating point over the big picture's own pixels, each output
// pixel's box running from ox*N/size to (ox+1)*N/size (as Pillow's BOX filter
// does), colours on premultiplied alpha; alpha 0 to 255, colour as weighted
// sums over alpha (NAN where there is no alpha)
struct ExactMean {
    double a;
    double r;
    double g;
    double b;
};

static std::vector<ExactMean> BoxMeans(const Picture &big, int size)
{
    std::vector<ExactMean> out((size_t)size*size);
    double step = (double)big.width/size;
    for (int oy = 0; oy < size; oy++) {
        for (int ox = 0; ox < size; ox++) {
            double a = 0, r = 0, g = 0, b = 0;
            double top = oy*step, bottom = (oy + 1)*step, left = ox*step, right = (ox + 1)*step;
            for (int y = (int)top; (y < big.height) && (y < bottom); y++) {
                double wy = std::min(bottom, y + 1.0) - std::max(top, (double)y);
                for (int x = (int)left; (x < big.width) && (x < right); x++) {
                    double w = wy*(std::min(right, x + 1.0) - std::max(left, (double)x));
                    Color c = big.pixels[(size_t)y*big.width + x];
                    a += w*c.a;
                    r += w*c.a*c.r;
                    g += w*c.a*c.g;
                    b += w*c.a*c.b;
                }
            }
            out[(size_t)oy*size + ox] = (a > 0)? ExactMean{ a/(step*step), r/a, g/a, b/a } : ExactMean{ 0, NAN, NAN, NAN };
        }
    }
    return out;
}

// Whether value is the whole number nearest to exact (either one at a tie)
static bool Nearest(unsigned char value, double exact)
{
    return fabs(value - exact) <= 0.5 + 1e-9;
}

// Pixels not rounded to the nearest of the exact means, colour compared wherever
// there is any alpha; -1 for a picture of another size
static int NotNearest(const Picture &got, const std::vector<ExactMean> &want)
{
    if (got.pixels.size() != want.size()) return -1;
    int wrong = 0;
    for (size_t i = 0; i < want.size(); i++) {
        Color c = got.pixels[i];
        const ExactMean &m = want[i];
        bool colour = (m.a == 0) || (Nearest(c.r, m.r) && Nearest(c.g, m.g) && Nearest(c.b, m.b));
        wrong += !colour || !Nearest(c.a, m.a);
    }
    return wrong;
}

// The repository's art pack with its bodies made translucent in steps, so that
// averaging colours without premultiplied alpha gives other colours
static std::string TranslucentPack(const std::string &folder)
{
    std::string pack = folder + "/translucent";
    std::filesystem::copy(RepoResources(), pack, std::filesystem::copy_options::recursive);
    for (const std::string &name : EntryNames(pack + "/body")) {
        Image body = LoadImage((pack + "/body/" + name).c_str());
        ImageFormat(&body, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
        Color *pixels = (Color *)body.data;
        for (int i = 0; i < body.width*body.height; i++) {
            if (pixels[i].a == 255) pixels[i].a = (unsigned char)(255 - (i*37)%200);
        }
        WritePng(pack + "/body/" + name, body);
    }
    return pack;
}

// vormikx64-batch --size N against the box means of its --scale K output (K
// the next whole multiple above N), each channel rounded to the nearest, for the
// repository's pack and a translucent one; multiples of 64 are the --scale
// files exactly, byte for byte
TEST(AnySize, IsTheBoxAverageOfTheNextWholeMultipleAbove)
{
    SetTraceLogLevel(LOG_WARNING);
    std::string folder = Workspace("any-size");
    const std::set<std::string> names = { "alice", "Zoë Ωmega", "🦊" };
    for (const std::string &pack : { std::string("resources"), TranslucentPack(folder) }) {
        int translucent = 0;
        for (int size : { 1, 16, 24, 40, 48, 80, 96, 100, 160, 200, 300, 500, 2048 }) {
            int scale = (size + 63)/64;
            std::string sized = "size" + std::to_string(size);
            std::string scaled = "scale" + std::to_string(scale);
            std::filesystem::remove_all(folder + "/" + sized);
            std::filesystem::remove_all(folder + "/" + scaled);
            std::map<std::string, Picture> got = BatchPictures(folder, sized, names, { "--size", std::to_string(size), "--resources", pack });
            std::map<std::string, Picture> big = BatchPictures(folder, scaled, names, { "--scale", std::to_string(scale), "--resources", pack });
            for (const std::string &name : names) {
                ASSERT_EQ(got[name].width, size) << name;
                EXPECT_EQ(NotNearest(got[name], BoxMeans(big[name], size)), 0) << name << " at " << size << " from " << pack;
                for (Color c : big[name].pixels) translucent += (c.a > 0) && (c.a < 255);
                if (size%64 == 0) {
                    char file[NAMED_FILE_LENGTH + 1] = "";
                    WriteNamedAvatarFile(name, file);
                    EXPECT_EQ(ReadText(folder + "/" + sized + "/" + file), ReadText(folder + "/" + scaled + "/" + file)) << name << " at " << size;
                }
            }
        }
        if (pack != "resources") { EXPECT_GT(translucent, 0); }
    }
}

// ---- Background and rounded corners ----

class Looks : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetTraceLogLevel(LOG_WARNING);
        square = NamedAvatarPixels("alice");
        ASSERT_TRUE(LoadPictureEncoder(encoder, AVATAR_SIZE, 32));
    }
    void TearDown() override { UnloadPictureEncoder(encoder); }
    Picture Encoded(const PictureLook &look)
    {
        EXPECT_TRUE(EncodeLookedPicture(encoder, PICTURE_PNG, square.data(), AVATAR_SIZE, look, work));
        return Decode(std::string((const char *)encoder.data, encoder.size));
    }
    PictureEncoder encoder = {};
    std::vector<Color> square;
    std::vector<Color> work;
};

// A background takes the place of transparent pixels only: opaque ones stay as they were
TEST_F(Looks, BackgroundFillsOnlyTheTransparentPixels)
{
    for (int size : { 64, 100, 256 }) {
        PictureLook look = PlainLook(size);
        Picture plain = Encoded(look);
        ASSERT_TRUE(ParseBackground("FF8000", look));
        Picture filled = Encoded(look);
        ASSERT_EQ(filled.width, size);
        int transparent = 0;
        for (size_t i = 0; i < plain.pixels.size(); i++) {
            Color was = plain.pixels[i];
            Color now = filled.pixels[i];
            EXPECT_EQ(now.a, 255) << "pixel " << i << " at " << size;
            if (was.a == 255) { EXPECT_TRUE(SameColor(now, was)) << "pixel " << i << " at " << size; }
            if (was.a == 0) {
                transparent++;
                EXPECT_TRUE(SameColor(now, Color{ 255, 128, 0, 255 })) << "pixel " << i << " at " << size;
            }
        }
        EXPECT_GT(transparent, size*size/10) << size;
    }
}

// Radius 50 is a circle: the corners are transparent, the square inside the
// circle is the plain picture; the edge between is anti-aliased
TEST_F(Looks, RadiusFiftyLeavesTheCornersTransparentAndTheCentreAsItWas)
{
    for (int size : { 64, 80, 100, 256 }) {
        PictureLook look = PlainLook(size);
        ASSERT_TRUE(ParseBackground("204060", look));
        Picture plain = Encoded(look);
        ASSERT_EQ(plain.width, size);
        ASSERT_TRUE(ParseRadius("50", look));
        Picture round = Encoded(look);
        ASSERT_EQ(round.width, size);
        double centre = size/2.0;
        int partial = 0;
        for (int y = 0; y < size; y++) {
            for (int x = 0; x < size; x++) {
                size_t i = (size_t)y*size + x;
                double distance = hypot(x + 0.5 - centre, y + 0.5 - centre);
                if (distance + 0.75 <= centre) { EXPECT_TRUE(SameColor(round.pixels[i], plain.pixels[i])) << x << "," << y << " at " << size; }
                else if (distance - 0.75 >= centre) { EXPECT_EQ(round.pixels[i].a, 0) << x << "," << y << " at " << size; }
                else partial += (round.pixels[i].a > 0) && (round.pixels[i].a < 255);
            }
        }
        // The corners themselves, and an edge that is smoothed
        for (size_t corner : { (size_t)0, (size_t)size - 1, (size_t)size*(size - 1), (size_t)size*size - 1 }) EXPECT_EQ(round.pixels[corner].a, 0);
        EXPECT_GT(partial, size/2) << size;
    }
}

// The SVG keeps its grid: a rectangle of the background under it, a rounded
// clip over it; drawn by librsvg, the PNG's pixels inside, nothing in the corners
TEST_F(Looks, SvgDrawsTheSameBackgroundAndCorners)
{
    PictureLook look = PlainLook(128);
    ASSERT_TRUE(ParseBackground("ff8000", look));
    ASSERT_TRUE(ParseRadius("50", look));
    Picture png = Encoded(look);
    ASSERT_EQ(png.width, 128);
    ASSERT_EQ(png.pixels.size(), (size_t)128*128);
    ASSERT_TRUE(EncodeLookedPicture(encoder, PICTURE_SVG, square.data(), AVATAR_SIZE, look, work));
    std::string folder = MakeTempFolder("look-svg");
    WriteText(folder + "/a.svg", std::string((const char *)encoder.data, encoder.size));
    ASSERT_EQ(system(("rsvg-convert -o '" + folder + "/a.png' '" + folder + "/a.svg'").c_str()), 0);
    Picture drawn = Decode(ReadText(folder + "/a.png"));
    ASSERT_EQ(drawn.width, 128);
    int inside = 0;
    for (int y = 0; y < 128; y++) {
        for (int x = 0; x < 128; x++) {
            size_t i = (size_t)y*128 + x;
            double distance = hypot(x + 0.5 - 64, y + 0.5 - 64);
            if (distance + 1.5 <= 64) {
                inside++;
                EXPECT_TRUE(SameColor(drawn.pixels[i], png.pixels[i])) << x << "," << y;
            }
            else if (distance - 1.5 >= 64) { EXPECT_EQ(drawn.pixels[i].a, 0) << x << "," << y; }
        }
    }
    EXPECT_GT(inside, 12000);
}

// The batch program takes the same options, and refuses bad ones before writing anything
TEST(LookOptions, BadValuesEndTheBatchWithStatus2)
{
    std::string folder = Workspace("look-options");
    const std::vector<std::vector<std::string>> BAD = {
        { "--size", "0" }, { "--size", "2049" }, { "--size", "1.5" }, { "--size", "100", "--scale", "2" },
        { "--background", "fff" }, { "--background", "#ff0000" }, { "--background", "gg0000" }, { "--background", "" },
        { "--radius", "51" }, { "--radius", "-1" }, { "--radius", "5%" }, { "--radius", "100" },
    };
    for (const std::vector<std::string> &bad : BAD) {
        std::vector<std::string> args = { "--name", "alice", "--out", "out" };
        args.insert(args.end(), bad.begin(), bad.end());
        ProgramRun run = RunBatch(args, folder);
        EXPECT_EQ(run.status, 2) << bad[0] << " " << bad[1];
        EXPECT_TRUE(Has(run.err, bad[0])) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/out"));
}

// ---- The server as apps use it ----

class DropIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetTraceLogLevel(LOG_WARNING);
        folder = Workspace("dropin");
        server = StartServer(folder, { "--max-size", "2048" });
        ASSERT_GT(server.port, 0) << ReadText(folder + "/stderr.txt");
    }
    void TearDown() override
    {
        if (server.pid > 0) {
            EXPECT_EQ(StopServer(server), 0);
        }
    }
    std::string folder;
    ServerProcess server = {};
};

// What the apps put in a template: an e-mail's MD5 or SHA-256 (trimmed,
// lower-cased), or the user name percent-encoded
static std::string EmailHash(std::string email, bool sha256)
{
    email.erase(0, email.find_first_not_of(' '));
    email.erase(email.find_last_not_of(' ') + 1);
    std::transform(email.begin(), email.end(), email.begin(), [](unsigned char c) { return (char)tolower(c); });
    char hex[SHA256_DIGEST_STRING_LENGTH] = "";
    if (sha256) SHA256Data((const uint8_t *)email.data(), email.size(), hex);
    else MD5Data((const uint8_t *)email.data(), email.size(), hex);
    return hex;
}

static std::string Fill(std::string text, const std::string &key, const std::string &value)
{
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) text.replace(at, key.size(), value);
    return text;
}

struct AppCase {
    std::string app;
    std::string setting;        // As written in the app, HOST left out
    std::string name;           // The name the server makes the avatar of
    std::string value;          // What the app puts for the hash or the user name
    std::vector<int> sizes;     // What it asks for; 0: no size (the default, 80)
};

// The apps' templates of tests/data/dropin_apps.tsv (shared with the package's
// edge handler test), each filled as its app fills it
static std::vector<AppCase> ReadAppCases(std::vector<std::string> &accepts)
{
    std::vector<AppCase> apps;
    std::string email;
    std::istringstream lines(ReadText(std::string(VORMIK_SOURCE_DIR) + "/tests/data/dropin_apps.tsv"));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || (line[0] == '#')) continue;
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
        if ((fields.size() == 2) && (fields[0] == "email")) email = fields[1].substr(1, fields[1].size() - 2);
        if ((fields.size() == 2) && (fields[0] == "accept")) accepts.push_back(fields[1]);
        if (fields.size() != 4) continue;
        AppCase app = { "", "", "", "", {} };
        app.app = fields[0];
        app.setting = fields[1];
        if (fields[2].compare(0, 5, "name:") == 0) {
            app.name = fields[2].substr(5);
            app.value = PercentEncoded(app.name);
        } else {
            app.name = EmailHash(email, fields[2] != "md5");
            app.value = app.name;
            if (fields[2] == "SHA256") std::transform(app.value.begin(), app.value.end(), app.value.begin(), [](unsigned char c) { return (char)toupper(c); });
        }
        std::istringstream sizes(fields[3]);
        for (int size = 0; sizes >> size;) app.sizes.push_back(size);
        apps.push_back(app);
    }
    return apps;
}

// Every app's template filled as the app fills it, with and without
// Accept: image/webp: 200, the format asked for, the size, the batch program's
// pixels for that name and size, and 304 for the ETag
TEST_F(DropIn, AppsTemplatesGetTheBatchProgramsPictures)
{
    std::vector<std::string> accepts;
    const std::vector<AppCase> APPS = ReadAppCases(accepts);
    ASSERT_EQ(APPS.size(), 7u);
    ASSERT_EQ(accepts.size(), 2u);
    // The batch's pictures of every name at every size asked for
    std::map<int, std::set<std::string>> wanted;
    for (const AppCase &app : APPS) {
        for (int size : app.sizes) wanted[(size == 0)? 80 : size].insert(app.name);
    }
    std::map<int, std::map<std::string, Picture>> batch;
    for (const auto &entry : wanted) {
        batch[entry.first] = BatchPictures(folder, "batch" + std::to_string(entry.first), entry.second, { "--size", std::to_string(entry.first) });
    }
    for (const AppCase &app : APPS) {
        for (int size : app.sizes) {
            std::string target = Fill(Fill(Fill(Fill(app.setting, "%{hash}", app.value), "{username}", app.value), "%{size}", std::to_string(size)),
                                      "{size}", std::to_string(size));
            int side = (size == 0)? 80 : size;
            for (bool webp : { false, true }) {
                std::string accept = "Accept: " + accepts[webp? 0 : 1] + "\r\n";
                HttpAnswer answer = Request(server.port, target, "GET", accept);
                std::string what = app.app + " " + target + (webp? " (WebP)" : "");
                ASSERT_EQ(answer.status, 200) << what << ": " << answer.body;
                EXPECT_EQ(answer.headers["content-type"], webp? "image/webp" : "image/png") << what;
                EXPECT_EQ(answer.headers["vary"], "Accept") << what;
                Picture got = Decode(answer.body);
                EXPECT_EQ(got.width, side) << what;
                EXPECT_TRUE(Same(got, batch[side][app.name])) << what;
                std::string etag = answer.headers["etag"];
                ASSERT_FALSE(etag.empty()) << what;
                EXPECT_EQ(Request(server.port, target, "GET", accept + "If-None-Match: " + etag + "\r\n").status, 304) << what;
            }
        }
    }
}

// A hash in either case is one avatar on the form apps use; on the .png form
// a name is taken exactly as ever
TEST_F(DropIn, AHashNameIsLowerCasedOnlyWithoutAnExtension)
{
    const std::string lower = EmailHash("bob@example.org", false);
    std::string upper = lower;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return (char)toupper(c); });
    HttpAnswer a = Request(server.port, "/avatar/" + lower + "?s=64");
    HttpAnswer b = Request(server.port, "/avatar/" + upper + "?s=64");
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.body, b.body);
    EXPECT_EQ(a.headers["etag"], b.headers["etag"]);
    EXPECT_EQ(a.body, Request(server.port, "/avatar/" + lower + ".png?size=64").body);
    EXPECT_NE(Request(server.port, "/avatar/" + upper + ".png?size=64").headers["etag"], Request(server.port, "/avatar/" + lower + ".png?size=64").headers["etag"]);
    // 31 hex digits, or one that is not hex, is a name like any other
    std::string odd = upper.substr(0, 31);
    EXPECT_NE(Request(server.port, "/avatar/" + odd + "?s=64").headers["etag"], Request(server.port, "/avatar/" + lower.substr(0, 31) + "?s=64").headers["etag"]);
}

// Sizes and options on every form, and 400 for bad ones
TEST_F(DropIn, SizesAndOptionsAreCheckedAndTellApartInTheEtag)
{
    const struct { const char *target; int status; int side; } CASES[] = {
        { "/avatar/ada", 200, 80 },
        { "/avatar/ada.png", 200, 256 },
        { "/avatar/ada.webp?s=33", 200, 33 },
        { "/avatar/ada.png?size=1", 200, 1 },
        { "/avatar/ada?size=2048", 200, 2048 },
        { "/avatar/ada?s=2049", 400, 0 },
        { "/avatar/ada?s=0", 400, 0 },
        { "/avatar/ada?s=", 400, 0 },
        { "/avatar/ada?s=1e3", 400, 0 },
        { "/avatar/ada?background=red", 400, 0 },
        { "/avatar/ada?background=ff00f", 400, 0 },
        { "/avatar/ada?background=%23ff00ff", 400, 0 },
        { "/avatar/ada?radius=51", 400, 0 },
        { "/avatar/ada?radius=-1", 400, 0 },
        { "/avatar/ada?radius=", 400, 0 },
        { "/avatar/ada.png?size=64&background=transparent&radius=0", 200, 64 },
    };
    for (const auto &test : CASES) {
        HttpAnswer answer = Request(server.port, test.target);
        EXPECT_EQ(answer.status, test.status) << test.target << ": " << answer.body;
        if (test.status == 200) { EXPECT_EQ(Decode(answer.body).width, test.side) << test.target; }
        else { EXPECT_EQ(std::count(answer.body.begin(), answer.body.end(), '\n'), 1) << answer.body; }
    }
    // Every option is part of the picture's identity, and a plain look is the picture of old
    std::set<std::string> etags;
    for (const char *query : { "size=64", "size=65", "size=64&background=ff00ff", "size=64&background=ff00fe", "size=64&radius=10",
                               "size=64&radius=11", "size=64&background=ff00ff&radius=10" }) {
        etags.insert(Request(server.port, std::string("/avatar/ada.png?") + query).headers["etag"]);
    }
    EXPECT_EQ(etags.size(), 7u);
    EXPECT_EQ(Request(server.port, "/avatar/ada.png?size=64&background=transparent&radius=0").body, Request(server.port, "/avatar/ada.png?size=64").body);
    // The same options from the batch program
    ProgramRun run = RunBatch({ "--name", "ada", "--out", "looked", "--size", "90", "--background", "ff00ff", "--radius", "25", "--quiet" }, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    char file[NAMED_FILE_LENGTH + 1] = "";
    WriteNamedAvatarFile("ada", file);
    EXPECT_EQ(Request(server.port, "/avatar/ada.png?s=90&background=ff00ff&radius=25").body, ReadText(folder + "/looked/" + file));
}

// The cache keeps pictures of every variant by their avatar too: a cache of
// 1 MB holds 400 small pictures of one size, all hits when asked again
TEST_F(DropIn, ASmallCacheKeepsManyAvatarsOfOneVariant)
{
    std::string small = Workspace("dropin-small-cache");
    ServerProcess cached = StartServer(small, { "--cache-mb", "1" });
    ASSERT_GT(cached.port, 0) << ReadText(small + "/stderr.txt");
    // Misses after each round: the second adds none (names of one combination share a picture)
    std::string misses[2];
    for (int round = 0; round < 2; round++) {
        for (int i = 0; i < 400; i++) ASSERT_EQ(Request(cached.port, "/avatar/user-" + std::to_string(i) + "?s=48").status, 200);
        std::string metrics = Request(cached.port, "/metrics").body;
        size_t at = metrics.find("\nvormik_cache_misses_total ");
        ASSERT_NE(at, std::string::npos) << metrics;
        misses[round] = metrics.substr(at + 1, metrics.find('\n', at + 1) - at - 1);
    }
    EXPECT_EQ(misses[1], misses[0]);
    EXPECT_EQ(StopServer(cached), 0);
}

// CORS for pages of any origin, nosniff on every answer, an SVG that runs
// nothing, a page that loads only its own files
TEST_F(DropIn, HeadersForTheWeb)
{
    const std::string SVG_POLICY = "default-src 'none'; style-src 'unsafe-inline'";
    const struct { const char *target; const char *headers; int status; const char *origin; const char *vary; bool svgPolicy; } CASES[] = {
        { "/avatar/ada", "", 200, "*", "Accept", false },
        { "/avatar/ada", "Accept: image/webp;q=0, */*\r\n", 200, "*", "Accept", false },
        { "/avatar/ada", "If-None-Match: *\r\n", 304, "*", "Accept", false },
        { "/avatar/ada.png?size=64", "", 200, "*", NULL, false },
        { "/avatar/ada.webp", "", 200, "*", NULL, false },
        { "/avatar/ada.svg?radius=50", "", 200, "*", NULL, true },
        { "/avatar/ada.json", "", 200, "*", NULL, false },
        { "/avatar/ada.json", "If-None-Match: *\r\n", 304, "*", NULL, false },
        { "/avatar/ada?s=x", "", 400, NULL, NULL, false },
        { "/", "", 200, NULL, NULL, false },
        { "/page.js", "", 200, NULL, NULL, false },
        { "/page.css", "", 200, NULL, NULL, false },
        { "/healthz", "", 200, NULL, NULL, false },
        { "/metrics", "", 200, NULL, NULL, false },
        { "/nothing", "", 404, NULL, NULL, false },
    };
    for (const auto &test : CASES) {
        HttpAnswer answer = Request(server.port, test.target, "GET", test.headers);
        std::string what = std::string(test.target) + " " + test.headers;
        EXPECT_EQ(answer.status, test.status) << what;
        EXPECT_EQ(answer.headers["x-content-type-options"], "nosniff") << what;
        EXPECT_EQ(answer.headers.count("access-control-allow-origin"), test.origin? 1u : 0u) << what;
        if (test.origin) { EXPECT_EQ(answer.headers["access-control-allow-origin"], test.origin) << what; }
        EXPECT_EQ(answer.headers.count("vary"), test.vary? 1u : 0u) << what;
        if (test.vary) { EXPECT_EQ(answer.headers["vary"], test.vary) << what; }
        if (test.svgPolicy) { EXPECT_EQ(answer.headers["content-security-policy"], SVG_POLICY) << what; }
    }
    EXPECT_EQ(Request(server.port, "/avatar/ada", "GET", "Accept: image/webp;q=0, */*\r\n").headers["content-type"], "image/png");
    // The page's policy names no other origin and allows no inline script
    std::string policy = Request(server.port, "/").headers["content-security-policy"];
    EXPECT_TRUE(Has(policy, "default-src 'none'")) << policy;
    EXPECT_TRUE(Has(policy, "script-src 'self'")) << policy;
    EXPECT_FALSE(Has(policy, "unsafe")) << policy;
    EXPECT_FALSE(Has(policy, "http")) << policy;
    EXPECT_FALSE(Has(policy, "*")) << policy;
    EXPECT_EQ(Request(server.port, "/page.js").headers["content-type"], "text/javascript; charset=utf-8");
    // Refused by the connection before any route: nosniff too
    HttpAnswer large = Exchange(server.port, "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n");
    EXPECT_EQ(large.status, 431);
    EXPECT_EQ(large.headers["x-content-type-options"], "nosniff");
}

// ---- The page on a phone ----

static int Differing(const Image &page, int left, int top, const Picture &avatar)
{
    int differing = 0;
    for (int y = 0; y < avatar.height; y++) {
        for (int x = 0; x < avatar.width; x++) {
            Color want = avatar.pixels[(size_t)y*avatar.width + x];
            if ((want.a != 0) && (want.a != 255)) continue;
            Color expected = (want.a == 0)? WHITE : want;
            Color shown = ((Color *)page.data)[(size_t)(top + y)*page.width + left + x];
            differing += !SameColor(Color{ shown.r, shown.g, shown.b, 255 }, expected);
        }
    }
    return differing;
}

// On a 360-pixel-wide screen the avatar is whole and nothing reaches into the
// right margin (what runs past the screen's edge would); with the avatar's URL,
// the snippet and the template filled in
TEST_F(DropIn, PageFitsAPhoneScreen)
{
    std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/?name=Ada%20Lovelace&size=256&background=ffcc00&radius=20";
    ASSERT_EQ(RunChromium(folder, "--window-size=360,1600 --screenshot='" + folder + "/phone.png'", url, folder + "/screenshot.txt"), 0)
        << ReadText(folder + "/chromium.log");
    Image page = LoadImage((folder + "/phone.png").c_str());
    ImageFormat(&page, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    ASSERT_EQ(page.width, 360);
    Picture avatar = Decode(Request(server.port, "/avatar/Ada%20Lovelace.png?size=256&background=ffcc00&radius=20").body);
    ASSERT_EQ(avatar.width, 256);
    EXPECT_EQ(Differing(page, 16, 16, avatar), 0);
    const Color BACKGROUND = { 0xe8, 0xe6, 0xef, 255 };
    int intruding = 0;
    for (int y = 0; y < page.height; y++) {
        for (int x = page.width - 12; x < page.width; x++) intruding += !SameColor(((Color *)page.data)[(size_t)y*page.width + x], BACKGROUND);
    }
    EXPECT_EQ(intruding, 0);
    UnloadImage(page);

    ASSERT_EQ(RunChromium(folder, "--window-size=360,1600 --dump-dom", url, folder + "/dom.html"), 0) << ReadText(folder + "/chromium.log");
    std::string dom = ReadText(folder + "/dom.html");
    std::string origin = "http://127.0.0.1:" + std::to_string(server.port);
    std::string avatarUrl = origin + "/avatar/Ada%20Lovelace?size=256&amp;background=ffcc00&amp;radius=20";
    EXPECT_TRUE(Has(dom, "<a id=\"png\" download=\"\" href=\"" + origin + "/avatar/Ada%20Lovelace.png?size=256&amp;background=ffcc00&amp;radius=20\">")) << dom;
    EXPECT_TRUE(Has(dom, "<a id=\"svg\" download=\"\" href=\"" + origin + "/avatar/Ada%20Lovelace.svg?size=256")) << dom;
    EXPECT_TRUE(Has(dom, "<a id=\"webp\" download=\"\" href=\"" + origin + "/avatar/Ada%20Lovelace.webp?size=256")) << dom;
    EXPECT_TRUE(Has(dom, "<img id=\"avatar\" width=\"256\" height=\"256\" alt=\"\" src=\"" + avatarUrl + "\">")) << dom;
    EXPECT_TRUE(Has(dom, "<code id=\"url\">" + avatarUrl + "</code>")) << dom;
    // The snippet's own & are &amp; in its attribute, shown as text
    std::string snippetUrl = origin + "/avatar/Ada%20Lovelace?size=256&amp;amp;background=ffcc00&amp;amp;radius=20";
    EXPECT_TRUE(Has(dom, "<code id=\"html\">&lt;img src=\"" + snippetUrl + "\" width=\"256\" height=\"256\" alt=\"\"&gt;</code>")) << dom;
    EXPECT_TRUE(Has(dom, "<code id=\"template\">" + origin + "/avatar/%{hash}?s=%{size}&amp;background=ffcc00&amp;radius=20</code>")) << dom;
    EXPECT_TRUE(Has(dom, "body body_")) << dom;
}
