// Packs of any number of layers: the description file, colours chosen per
// group, optional layers and the pack's own rules, the same in every program.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include "avatar/avatar_render.h"
#include "avatar/name_picks.h"
#include "avatar/pack_description.h"
#include "avatar/traits.h"
#include "export/picture_format.h"
#include "tests/support/app_driver.h"
#include "tests/support/batch_manifest.h"
#include "tests/support/batch_program.h"
#include "tests/support/fixture_images.h"
#include "tests/support/http_client.h"
#include "tests/support/layered_pack.h"
#include "tests/support/picture_decode.h"

namespace fs = std::filesystem;

TEST(LayeredPack, DescriptionFaultsAreNamedWithTheirLine)
{
    const struct { const char *text; int line; const char *says; } CASES[] = {
        { "layer body\nlayr eyes\n", 2, "a line starts with" },
        { "layer body none=0\n", 1, "whole number from 1" },
        { "layer body none=2.5\n", 1, "whole number from 1" },
        { "layer body\nlayer body\n", 2, "already the name of line 1" },
        { "layer body\ncolours skin\n", 2, "needs indices" },
        { "layer body\ncolours skin indices=3-1\n", 2, "A not above B" },
        { "layer body\ncolours skin indices=0-16\n", 2, "from 0 to 15" },
        { "layer body\ncolours skin indices=1-3\ncolours tan indices=3-4\n", 3, "overlap those of 'skin' (line 2)" },
        { "layer body\ncolours hatc indices=1-3 for=hat\n", 2, "no layer is named so" },
        { "layer body folder=../elsewhere\n", 1, "inside the pack" },
        { "layer body\nrules /etc/passwd\n", 2, "inside the pack" },
        { "layer body\nrules a.txt\nrules b.txt\n", 3, "a second rules file" },
        { "layer body colour=red\n", 1, "unknown setting" },
        { "layer bo/dy\n", 1, "a name is 1 to 64" },
        { "layer none\n", 1, "'none' cannot be a name" },
        { "colours skin indices=1\n", 0, "no layer" },
    };
    for (const auto &c : CASES) {
        std::vector<DescriptionProblem> problems;
        ParsePackDescription(c.text, problems);
        bool found = false;
        // Any reported problem can match, so a case passes even when other problems come before
        // the one it looks for.
        for (const DescriptionProblem &problem : problems) found = found || ((problem.line == c.line) && Has(problem.message, c.says));
        EXPECT_TRUE(found) << c.text << "\nwanted line " << c.line << ": " << c.says << "\nfirst: "
                           << (problems.empty()? "(none)" : std::to_string(problems[0].line) + ": " + problems[0].message);
    }
    // Overlapping ranges are fine when the groups colour different layers
    std::vector<DescriptionProblem> problems;
    // The shared description overlaps ranges between groups that colour different layers, and this
    // must not be reported.
    ParsePackDescription(LAYERED_PACK_DESCRIPTION, problems);
    // gtest evaluates the streamed message only when the check fails, so problems[0] is read only
    // when there is a problem to read.
    EXPECT_TRUE(problems.empty()) << problems[0].message;
    // A leading three-byte mark, CRLF line ends and a '#' comment after a setting must all parse
    // without problems.
    ParsePackDescription("\xEF\xBB\xBFlayer body\r\ncolours skin indices=1-3 # the skin\r\n", problems);
    EXPECT_TRUE(problems.empty());
}

TEST(LayeredPack, PackFaultsAreRefusedWithTheirFile)
{
    std::string folder = MakeTempFolder("layered-faults");
    const struct { const char *change; const char *says; } CASES[] = {
        { "skin-width", "skin/light.png: a colour set of 'skin' is 3 pixels wide" },
        { "empty-layer", "layer 'eyes' has no trait in eyes/" },
        { "bad-rules", "rules.txt:1: " },
        { "missing-rules", "cannot read the rules file" },
    };
    for (const auto &c : CASES) {
        // Each case gets a fresh pack in its own subfolder, so the changes do not add up. Only the
        // first problem is checked.
        std::string pack = MakeLayeredPack(folder + "/" + c.change);
        std::string change = c.change;
        // The skin set is rewritten 2 pixels wide, while the message states the width a 'skin' set
        // must have.
        if (change == "skin-width") WritePng(pack + "skin/light.png", RowImage({ RED, GREEN }, 2, BLANK));
        // The comma joins two calls under one if, so the eyes folder is emptied rather than
        // removed.
        if (change == "empty-layer") fs::remove_all(pack + "eyes"), fs::create_directories(pack + "eyes");
        if (change == "bad-rules") WriteText(pack + "rules.txt", "never hat=tal hair=long*\n");
        if (change == "missing-rules") fs::remove(pack + "rules.txt");
        ArtPack loaded = LoadArtPack(pack);
        ASSERT_FALSE(loaded.problems.empty()) << c.change;
        EXPECT_TRUE(Has(loaded.problems[0], c.says)) << c.change << ": " << loaded.problems[0];
        UnloadArtPack(loaded);
    }
}

// The name mapping counts combinations in 64 bits: a pack of more than 2^63 is refused
TEST(LayeredPack, APackOfMoreThanTwoToTheSixtyThreeIsRefused)
{
    std::string pack = MakeTempFolder("layered-huge") + "/";
    std::string description = "layer body\n";
    fs::create_directories(pack + "body");
    WritePng(pack + "body/a.png", GenImageColor(64, 64, IndexColor(1)));
    // Sixteen groups of sixteen sets: 2^64
    for (int group = 0; group < 16; group++) {
        std::string name = "g" + std::to_string(group);
        // Each group colours one index, its own number, so no ranges overlap. Sixteen sets in each
        // of 16 groups, with one body trait, give 16^16 = 2^64.
        description += "colours " + name + " indices=" + std::to_string(group) + "\n";
        fs::create_directories(pack + name);
        for (int set = 0; set < 16; set++) WritePng(pack + name + "/" + std::to_string(set) + ".png", GenImageColor(1, 1, RED));
    }
    WriteText(pack + "layers.txt", description);
    ArtPack loaded = LoadArtPack(pack);
    ASSERT_FALSE(loaded.problems.empty());
    // The count problem is expected as the last one reported.
    EXPECT_TRUE(Has(loaded.problems.back(), "more than 2^63 combinations")) << loaded.problems.back();
    UnloadArtPack(loaded);
    // Half the sets of one group: 2^63 exactly still counts
    for (int set = 8; set < 16; set++) fs::remove(pack + "g0/" + std::to_string(set) + ".png");
    loaded = LoadArtPack(pack);
    EXPECT_TRUE(loaded.problems.empty()) << loaded.problems[0];
    // 8 sets in g0 and 16 in each of the other fifteen groups give 2^3 x 2^60, exactly 1 << 63.
    EXPECT_EQ(CountCombinations(CountPicks(loaded)), 1ull << 63);
    UnloadArtPack(loaded);
}

// Frozen: a name keeps its avatar over this pack in every later version
TEST(LayeredPack, NamesKeepTheirAvatars)
{
    // Each value is PicksText's list of trait names for that name, one per choice in the order of
    // the manifest header, with "none" for a layer left out.
    static const std::map<std::string, std::string> GOLDEN = {
        { "alice", "frame,round,short,tall,round,sand,dark,brown,grey,gold,blue" },
        { "Alice", "plain,slim,none,none,round,sky,olive,brown,blue,gold,blue" },
        { "bob", "plain,round,long_b,none,narrow,sand,dark,red,blue,black,brown" },
        { "user-1", "frame,wide,short,none,round,night,light,brown,grey,gold,brown" },
        { "user-2", "frame,round,short,tall,round,sky,green,red,blue,gold,blue" },
        { "Zoë", "plain,round,long_a,none,narrow,sky,dark,brown,blue,black,blue" },
        { "李小龙", "plain,wide,long_b,cap,round,night,green,brown,grey,gold,blue" },
        { "🦊", "frame,slim,long_b,none,round,night,olive,red,blue,black,brown" },
        { "a", "plain,wide,long_a,cap,round,night,dark,brown,blue,gold,brown" },
        { "12345", "frame,round,long_b,none,narrow,sand,olive,brown,blue,black,brown" },
    };
    std::string pack = MakeLayeredPack(MakeTempFolder("layered-golden"));
    ArtPack loaded = LoadArtPack(pack);
    ASSERT_TRUE(loaded.problems.empty()) << loaded.problems[0];
    PickCounts counts = CountPicks(loaded);
    EXPECT_EQ(counts.choices, 11);
    // The factors multiply to 57600 combinations over the 11 choices.
    EXPECT_EQ(CountCombinations(counts), 2ull*3*5*5*2*3*4*2*2*2*2);
    for (const auto &golden : GOLDEN) {
        // Any change in how a name maps to picks over this pack shows up here as a differing
        // string.
        EXPECT_EQ(PicksText(loaded, PickNamedAvatar(golden.first, counts, &loaded.rules)), golden.second) << golden.first;
    }
    UnloadArtPack(loaded);
}

// The next allowed combination, found by jumps, is the one a plain count up finds
TEST(LayeredPack, ForbiddenNamesTakeTheNextAllowedCombination)
{
    std::string folder = MakeTempFolder("layered-next");
    for (bool small : { true, false }) {
        // The small pack and the full pack are checked alike.
        ArtPack loaded = LoadArtPack(MakeLayeredPack(folder + (small? "/small" : "/full"), small));
        ASSERT_TRUE(loaded.problems.empty()) << loaded.problems[0];
        PickCounts counts = CountPicks(loaded);
        uint64_t total = CountCombinations(counts);
        std::vector<bool> allowed(total);
        // The reference table is built by brute force over every combination number, each decoded
        // by PicksOfCombination.
        for (uint64_t c = 0; c < total; c++) allowed[c] = !AnyRuleForbids(loaded.rules, counts.choices, PicksOfCombination(c, counts));
        uint64_t forbidden = (uint64_t)std::count(allowed.begin(), allowed.end(), false);
        EXPECT_GT(forbidden, 0u);
        for (uint64_t c = 0; c < total; c++) {
            uint64_t want = c;
            while (!allowed[want]) want = (want + 1)%total;
            ASSERT_EQ(NextAllowedCombination(c, counts, loaded.rules), want) << c;
        }
        // A forbidden combination is never a name's
        for (int i = 0; i < 3000; i++) {
            // Over 3000 names, none may map to a combination a rule forbids.
            AvatarPicks picks = PickNamedAvatar("user" + std::to_string(i), counts, &loaded.rules);
            ASSERT_FALSE(AnyRuleForbids(loaded.rules, counts.choices, picks)) << i;
        }
        UnloadArtPack(loaded);
    }
}

// Each layer takes the colours of its own groups, a group named for a layer
// before one for all, and is laid over the layers before it, mirrored
TEST(LayeredPack, LayersAreRecolouredByTheirGroupsAndLaidInOrder)
{
    ArtPack pack = LoadArtPack(MakeLayeredPack(MakeTempFolder("layered-render")));
    ASSERT_TRUE(pack.problems.empty()) << pack.problems[0];
    // Finds a trait's position among a choice's files by name. It returns -2 when the name is not
    // found, a value apart from -1, which leaves a layer out.
    auto indexOf = [&](int choice, const char *trait) {
        for (size_t i = 0; i < pack.choices[choice].files.size(); i++) if (TraitName(pack.choices[choice].files[i]) == trait) return (int)i;
        return -2;
    };
    // background, body, hair, hat, eyes, backdrop, skin, haircolour, clothes, hatcolour, eyecolour
    AvatarPicks picks = {};
    const char *traits[11] = { "plain", "slim", "short", "tall", "round", "night", "dark", "brown", "blue", "gold", "blue" };
    // Picks follow the choice order in the comment above: the layers first, then the colour
    // groups.
    for (int c = 0; c < 11; c++) picks.pick[c] = indexOf(c, traits[c]);
    std::vector<Color> pixels(AVATAR_PIXELS);
    RenderAvatarPixels(pack, picks, pixels.data());
    // The rendered avatar is mirrored, so art column x is read from column AVATAR_SIZE - 1 - x of
    // its row.
    auto at = [&](int x, int y) { return pixels[y*AVATAR_SIZE + (AVATAR_SIZE - 1 - x)]; };
    // Sets are stored as three colours each, one set after another, so colour offset of set i is
    // sets[i*3 + offset].
    auto setColour = [&](int choice, const char *set, int offset) { return pack.choices[choice].sets[(size_t)indexOf(choice, set)*3 + offset]; };
    EXPECT_TRUE(SameColor(at(2, 40), Color{ 20, 20, 60, 255 }));                    // The backdrop only
    EXPECT_TRUE(SameColor(at(30, 40), setColour(6, "dark", 0)));                    // Skin (index 1)
    EXPECT_TRUE(SameColor(at(30, 2), setColour(9, "gold", 0)));                     // The hat's own group at index 7
    EXPECT_TRUE(SameColor(at(30, 60), setColour(8, "blue", 1)));                    // Clothes at index 8
    EXPECT_TRUE(SameColor(at(40, 28), Color{ 40, 90, 200, 255 }));                  // Eyes over skin
    // The hat over the hair; the hair at alpha 200 over the skin, a blend of both
    EXPECT_TRUE(SameColor(at(30, 12), setColour(9, "gold", 0)));
    // Here the hair at alpha 200 lies over the skin: the result is opaque, but it equals neither
    // the skin's first colour nor the hair colour's.
    Color hair = at(30, 15);
    EXPECT_EQ(hair.a, 255);
    EXPECT_FALSE(SameColor(hair, setColour(6, "dark", 0)));
    EXPECT_FALSE(SameColor(hair, setColour(7, "brown", 0)));
    // Left out, the hat shows nothing and the backdrop is there
    picks.pick[3] = -1;
    RenderAvatarPixels(pack, picks, pixels.data());
    EXPECT_TRUE(SameColor(at(30, 2), Color{ 20, 20, 60, 255 }));
    UnloadArtPack(pack);
}

// Rows of a manifest without its header, each "file,<picks>,index,name" split at commas
static std::vector<std::vector<std::string>> ManifestFields(const std::string &path, std::string &header)
{
    std::vector<std::vector<std::string>> rows;
    std::stringstream lines(ReadText(path));
    std::string line;
    // The first line is the header, handed back to the caller.
    std::getline(lines, header);
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        // getline with ',' gives no field after a trailing comma, so a row ending in ',' gets an
        // empty last field added below. This keeps the field count the same when the name is
        // empty.
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, ',')) fields.push_back(field);
        // An empty last field (no name) is a field too
        if (!line.empty() && (line.back() == ',')) fields.push_back("");
        rows.push_back(fields);
    }
    return rows;
}

// --unique makes every allowed combination once, none the pack's rules forbid,
// and refuses one more; the count it gives is exact
TEST(LayeredPack, UniqueRunsExhaustTheAllowedCombinations)
{
    std::string folder = MakeTempFolder("layered-unique");
    std::string pack = MakeLayeredPack(folder + "/pack", true);
    ArtPack loaded = LoadArtPack(pack);
    ASSERT_TRUE(loaded.problems.empty()) << loaded.problems[0];
    PickCounts counts = CountPicks(loaded);
    // Distinct picks (the places of "none" are one avatar), less the forbidden
    std::set<std::string> allowed;
    // Combinations that differ only in where "none" sits give one avatar, so distinct PicksText
    // strings are counted, not combination numbers.
    for (uint64_t c = 0; c < CountCombinations(counts); c++) {
        AvatarPicks picks = PicksOfCombination(c, counts);
        if (!AnyRuleForbids(loaded.rules, counts.choices, picks)) allowed.insert(PicksText(loaded, picks));
    }
    EXPECT_EQ(allowed.size(), 20u);
    std::string count = std::to_string(allowed.size());
    // Asking for exactly the allowed count must succeed and make every allowed avatar once.
    ProgramRun run = RunBatch({ "--resources", pack, "--count", count, "--unique", "--seed", "7", "--out", "out",
                                "--manifest", "m.csv", "--metadata", "meta" }, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string header;
    std::vector<std::vector<std::string>> rows = ManifestFields(folder + "/m.csv", header);
    EXPECT_EQ(header, "file,background,body,hair,hat,eyes,backdrop,skin,haircolour,clothes,hatcolour,eyecolour,index,name");
    std::set<std::string> made;
    for (const std::vector<std::string> &row : rows) {
        // Fourteen fields: the file, the 11 picks, the index and the name.
        ASSERT_EQ(row.size(), 14u);
        std::string picks;
        // An empty pick field means a layer left out; it becomes "none" to match PicksText.
        for (size_t i = 1; i <= 11; i++) picks += ((i > 1)? "," : "") + (row[i].empty()? std::string("none") : row[i]);
        made.insert(picks);
    }
    EXPECT_EQ(made, allowed);
    // One attribute per layer and colour group
    std::string json = ReadText(folder + "/meta/" + rows[0][0].substr(0, rows[0][0].size() - 4) + ".json");
    EXPECT_TRUE(Has(json, "\"trait_type\": \"hatcolour\"")) << json;
    // One more than the allowed count is refused with status 2 and a message that gives the limit
    // and its factors.
    run = RunBatch({ "--resources", pack, "--count", std::to_string(allowed.size() + 1), "--unique", "--out", "out2" }, folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err, "--unique allows at most 20 avatars here (1 background x 2 body x 2 hair (and none) x 1 hat (and none)")) << run.err;
    UnloadArtPack(loaded);
}

// The batch's files, the server's pictures in every format and the library's
// pixels are one avatar; the server serves both styles side by side
TEST(LayeredPack, BatchAndServerDrawTheSamePixelsForEveryStyle)
{
    std::string folder = Workspace("layered-agree");
    std::string pack = MakeLayeredPack(folder + "/faces");
    ArtPack loaded = LoadArtPack(pack);
    ASSERT_TRUE(loaded.problems.empty());
    std::vector<std::string> names = { "alice", "bob", "Zoë", "🦊", "user-1", "user-2", "a", "12345" };
    // The batch writes each name's avatar once as PNG and once as SVG, each format into its own
    // folder.
    for (const char *format : { "png", "svg" }) {
        std::vector<std::string> args = { "--resources", pack, "--out", std::string("out-") + format, "--format", format };
        for (const std::string &name : names) args.insert(args.end(), { "--name", name });
        ProgramRun run = RunBatch(args, folder);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    PictureEncoder encoder = {};
    // This encoder only builds the expected SVG from the library's pixels.
    ASSERT_TRUE(LoadPictureEncoder(encoder, AVATAR_SIZE, 1));
    // The server serves the pack as style "faces", beside the classic pack from "resources".
    ServerProcess server = StartServer(folder, { "--style", "faces=" + pack, "--resources", "resources" });
    ASSERT_GT(server.port, 0);
    for (const std::string &name : names) {
        std::vector<Color> want(AVATAR_PIXELS);
        // Reference pixels come straight from the library, using the same counts and rules as the
        // programs.
        RenderAvatarPixels(loaded, PickNamedAvatar(name, CountPicks(loaded), &loaded.rules), want.data());
        char file[NAMED_FILE_LENGTH + 1] = "";
        // Gives the file name the batch used for this name; its last four characters are the
        // extension.
        WriteNamedAvatarFile(name, file);
        std::string bytes = ReadText(folder + "/out-png/" + file);
        HttpAnswer png = Request(server.port, "/avatar/" + PercentEncoded(name) + ".png?size=64&style=faces");
        ASSERT_EQ(png.status, 200) << name << png.body;
        // The server's PNG must equal the batch's file byte for byte, and its decoded pixels must
        // equal the reference.
        EXPECT_EQ(png.body, bytes) << name;
        Decoded decoded = DecodeWithRaylib((const unsigned char *)bytes.data(), bytes.size());
        ASSERT_EQ(decoded.pixels.size(), want.size());
        for (int i = 0; i < AVATAR_PIXELS; i++) ASSERT_TRUE(SameColor(decoded.pixels[i], want[i])) << name << " pixel " << i;
        HttpAnswer webp = Request(server.port, "/avatar/" + PercentEncoded(name) + ".webp?size=64&style=faces");
        ASSERT_EQ(webp.status, 200);
        // Only the decoded WebP pixels are compared, not its bytes.
        Decoded fromWebp = DecodeWithLibwebp((const unsigned char *)webp.body.data(), webp.body.size());
        ASSERT_EQ(fromWebp.pixels.size(), want.size());
        for (int i = 0; i < AVATAR_PIXELS; i++) ASSERT_TRUE(SameColor(fromWebp.pixels[i], want[i])) << name << " webp pixel " << i;
        // The SVG and RGBA of the same pixels, byte for byte
        HttpAnswer svg = Request(server.port, "/avatar/" + PercentEncoded(name) + ".svg?size=64&style=faces");
        ASSERT_TRUE(EncodePicture(encoder, PICTURE_SVG, want.data(), AVATAR_SIZE, AVATAR_SIZE, 1));
        EXPECT_EQ(svg.body, std::string((const char *)encoder.data, encoder.size)) << name;
        EXPECT_EQ(ReadText(folder + "/out-svg/" + std::string(file, NAMED_FILE_LENGTH - 4) + ".svg"), svg.body) << name;
        HttpAnswer json = Request(server.port, "/avatar/" + PercentEncoded(name) + ".json?style=faces");
        EXPECT_TRUE(Has(json.body, "\"style\":\"faces\"")) << json.body;
        // The classic style stays the default, under its own ETag
        HttpAnswer classic = Request(server.port, "/avatar/" + PercentEncoded(name) + ".png?size=64");
        EXPECT_EQ(classic.status, 200);
        // Without ?style= the classic pack answers, with a different ETag and different bytes from
        // the "faces" picture.
        EXPECT_NE(classic.headers["etag"], png.headers["etag"]);
        EXPECT_NE(classic.body, png.body);
    }
    HttpAnswer styles = Request(server.port, "/styles.json");
    // The list ends with a newline and names the default style.
    EXPECT_EQ(styles.body, "{\"default\":\"classic\",\"styles\":[\"classic\",\"faces\"]}\n");
    HttpAnswer unknown = Request(server.port, "/avatar/alice.png?style=nope");
    EXPECT_EQ(unknown.status, 400);
    // A refused style gets a single-line answer that lists the served styles, separated by a
    // space.
    EXPECT_EQ(std::count(unknown.body.begin(), unknown.body.end(), '\n'), 1) << unknown.body;
    EXPECT_TRUE(Has(unknown.body, "classic faces")) << unknown.body;
    EXPECT_EQ(StopServer(server), 0);
    UnloadPictureEncoder(encoder);
    UnloadArtPack(loaded);
}

// A pack without a description file keeps its three layers; an empty one is
// named by the batch and the server, which draw the avatars without it
TEST(LayeredPack, AnEmptyLayerFolderOfAClassicPackIsNamed)
{
    std::string folder = SmallResources("layered-empty-nose");
    // The nose folder is emptied, not removed. The batch must still exit 0 and warn on stderr.
    fs::remove_all(folder + "/resources/nose");
    fs::create_directories(folder + "/resources/nose");
    ProgramRun run = RunBatch({ "--count", "2", "--out", "out" }, folder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.err, "vormikx64-batch: resources/nose/: no trait; avatars are drawn without the nose")) << run.err;
    ServerProcess server = StartServer(folder);
    ASSERT_GT(server.port, 0);
    // The server still answers despite the empty layer, and logs the same warning under its own
    // program name.
    EXPECT_EQ(Request(server.port, "/avatar/alice.png").status, 200);
    EXPECT_EQ(StopServer(server), 0);
    EXPECT_TRUE(Has(ReadText(folder + "/stderr.txt"), "vormikx64-serve: resources/nose/: no trait")) << ReadText(folder + "/stderr.txt");
}

// A styles folder serves each of its folders under its name, beside the classic
// pack; --default-style picks the style of a request without ?style=
TEST(LayeredPack, AStylesFolderServesEachOfItsPacks)
{
    std::string folder = Workspace("layered-styles-dir");
    MakeLayeredPack(folder + "/styles/faces");
    MakeLayeredPack(folder + "/styles/small", true);
    // Each folder of styles/ becomes a style under its folder name, next to classic, and the
    // default is set to "small".
    ServerProcess server = StartServer(folder, { "--styles-dir", "styles", "--default-style", "small" });
    ASSERT_GT(server.port, 0);
    // The expected lists put the default style first.
    EXPECT_EQ(Request(server.port, "/styles.json").body, "{\"default\":\"small\",\"styles\":[\"small\",\"classic\",\"faces\"]}\n");
    EXPECT_TRUE(Has(Request(server.port, "/avatar/alice.json").body, "\"style\":\"small\""));
    // The classic style still answers when named; alice's body there is body_09.
    EXPECT_TRUE(Has(Request(server.port, "/avatar/alice.json?style=classic").body, "\"body\":\"body_09\""));
    EXPECT_EQ(StopServer(server), 0);
    // A missing styles folder serves the classic pack alone; a bad default stops it at once
    server = StartServer(folder, { "--styles-dir", "nowhere" });
    ASSERT_GT(server.port, 0);
    EXPECT_EQ(Request(server.port, "/styles.json").body, "{\"default\":\"classic\",\"styles\":[\"classic\"]}\n");
    EXPECT_EQ(StopServer(server), 0);
    // A default that names no served style ends the server with status 2 before it serves.
    ProgramRun refused = Finish(SpawnIn(BuiltProgram("vormikx64-serve"), { "--listen", "127.0.0.1:0", "--default-style", "faces" }, folder), folder);
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(Has(refused.err, "--default-style faces: no such style is served")) << refused.err;
}

// vormikx64-pack: a new pack of many layers passes check; a layer painted in
// one set of each group imports back to the same greys; check names a
// description's faults with their lines
TEST(LayeredPack, ThePackToolStartsPaintsImportsAndChecksPacksOfManyLayers)
{
    std::string folder = MakeTempFolder("layered-pack-tool");
    std::string tool = BuiltProgram("vormikx64-pack");
    // A new pack of many layers is made from the repository's art and must then pass a strict
    // check.
    ProgramRun made = Finish(SpawnIn(tool, { "new", "starter", "--layers", "--from", RepoResources() }, folder), folder);
    ASSERT_EQ(made.status, 0) << made.err;
    ProgramRun checked = Finish(SpawnIn(tool, { "check", "starter", "--strict" }, folder), folder);
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    // 3 x 3 x 3 x 2^6 = 27 x 64 = 1728.
    EXPECT_TRUE(Has(checked.out, "combinations: 1728 (3 x 3 x 3 x 2 x 2 x 2 x 2 x 2 x 2)")) << checked.out;

    // The file painted is the first entry of the new body folder, as EntryNames gives it.
    std::string body = "starter/body/" + EntryNames(folder + "/starter/body")[0];
    ProgramRun painted = Finish(SpawnIn(tool, { "paint", "--pack", "starter", "--layer", "body", "--set", "skin=palette_01",
                                               "--out", "colour", body }, folder), folder);
    ASSERT_EQ(painted.status, 0) << painted.err;
    std::string paintedFile = "colour/" + fs::path(body).filename().string();
    // Painting with skin=palette_01 and importing with the same set must map the colours back to
    // the pixels they came from.
    ProgramRun imported = Finish(SpawnIn(tool, { "import", "--pack", "starter", "--layer", "body", "--set", "skin=palette_01",
                                                "--out", "back", paintedFile }, folder), folder);
    ASSERT_EQ(imported.status, 0) << imported.err;
    Image original = LoadImage((folder + "/" + body).c_str());
    Image back = LoadImage((folder + "/back/" + fs::path(body).filename().string()).c_str());
    ASSERT_EQ(original.width*original.height, back.width*back.height);
    // Pixels that are transparent in the original need only stay transparent; every other pixel
    // must match its original.
    for (int i = 0; i < original.width*original.height; i++) {
        Color a = ((Color *)original.data)[i], b = ((Color *)back.data)[i];
        if (a.a == 0) ASSERT_EQ(b.a, 0);
        else ASSERT_TRUE(SameColor(a, b)) << i;
    }
    UnloadImage(original);
    UnloadImage(back);
    // Naming a layer the pack does not have is refused with status 2.
    ProgramRun wrong = Finish(SpawnIn(tool, { "paint", "--pack", "starter", "--layer", "hat", "--out", "c2", body }, folder), folder);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(Has(wrong.err, "--layer hat: no such layer")) << wrong.err;

    WriteText(folder + "/starter/layers.txt", "layer body\nlayer eyes\nlayer nose\ncolours skin indices=1-3\ncolours tan indices=2-4\nlayer hat\n");
    checked = Finish(SpawnIn(tool, { "check", "starter" }, folder), folder);
    EXPECT_EQ(checked.status, 1);
    EXPECT_TRUE(Has(checked.out, "error: layers.txt:5: indices 2-4 of 'tan' overlap those of 'skin' (line 4)")) << checked.out;
}

// A unique run over more combinations than can be visited draws them by weight,
// passing over repeats: distinct, the same for the same seed, none forbidden
TEST(LayeredPack, UniqueRunsOverHugePacksDrawWithoutRepeats)
{
    PickSpace space = {};
    space.counts.choices = 6;
    // Choice 3 has no traits, so its pick is always -1. Choice 2 gets a "none" weight of 600
    // against its 200 traits of weight 1.
    const int COUNTS[6] = { 1000, 1000, 200, 0, 50, 30 };
    for (int c = 0; c < 6; c++) {
        space.counts.count[c] = COUNTS[c];
        space.weights[c].assign((size_t)COUNTS[c], 1.0);
        space.pinned[c] = -1;
    }
    space.counts.none[2] = 600;
    space.counts.toolOrder = false;
    // never choice 0 = trait 0..499 with choice 4 = trait 0
    NeverRule rule = {};
    rule.traits[0].assign(1000, false);
    // The rule matches when choice 0 is one of traits 0 to 499 and choice 4 is trait 0. Choices
    // given no vector add no condition.
    for (int t = 0; t < 500; t++) rule.traits[0][t] = true;
    rule.traits[4].assign(50, false);
    rule.traits[4][0] = true;
    space.rules.push_back(rule);
    WeightedPicker picker = MakeWeightedPicker(space);
    // Traced: choice 2 gives 201 options, its 200 traits plus none, and choice 3 adds no factor.
    // That makes 1000 x 1000 x 201 x 50 x 30 in all, less the 500 x 1000 x 201 x 1 x 30 the rule
    // forbids.
    EXPECT_EQ(picker.allowed, 1000ull*1000*201*50*30 - 500ull*1000*201*1*30);
    // Seed 42, 20000 avatars. drawnOrder must be set, showing that the order was drawn by weight.
    OrderUniqueAvatars(picker, 42, 20000);
    ASSERT_TRUE(picker.drawnOrder);
    std::set<std::vector<int>> seen;
    int left = 0;
    for (uint64_t i = 0; i < 20000; i++) {
        // Each index gives one avatar of the drawn order. Every one must pass the rule, leave
        // choice 3 out and differ from all the others.
        AvatarPicks picks = PickOrderedAvatar(picker, i);
        ASSERT_FALSE(RuleForbids(rule, 6, picks));
        ASSERT_EQ(picks.pick[3], -1);
        left += (picks.pick[2] < 0)? 1 : 0;
        seen.insert(std::vector<int>(picks.pick, picks.pick + 6));
    }
    EXPECT_EQ(seen.size(), 20000u);
    // "none" weighs 600 against 200 traits of 1: three in four leave the layer out
    EXPECT_NEAR(left/20000.0, 0.75, 0.02);
    // A second picker built from the same space, with the same seed and count, must give the same
    // order.
    WeightedPicker again = MakeWeightedPicker(space);
    OrderUniqueAvatars(again, 42, 20000);
    EXPECT_EQ(again.order, picker.order);
}
