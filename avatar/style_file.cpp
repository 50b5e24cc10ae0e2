/*
 * Turns an ArtPack into one byte string and reads it back. The string holds the magic and version,
 * the name, the digest and the described flag, then each choice's header, trait squares or colour
 * sets, then the never-rules. Reading goes through StyleReader, whose cut flag sticks once set and
 * turns every later read into zeros. ReadStyleFile accepts the pack only when nothing was cut,
 * every byte was used and Consistent agrees. Otherwise it frees the strips it malloc'd and resets
 * the pack.
 */
#include "avatar/style_file.h"
#include "avatar/avatar_render.h"
#include <stdlib.h>
#include <string.h>

// Little-endian, whatever the machine: the same file on every platform
static void PutU32(std::string &out, uint32_t value)
{
    // Lowest byte first: 0x01020304 is written as 04 03 02 01, the order GetU32 reassembles.
    for (int i = 0; i < 4; i++) out += (char)((value >> (8*i)) & 0xff);
}

static void PutU64(std::string &out, uint64_t value)
{
    // The low word comes first, matching the reader, which reads low and then high.
    PutU32(out, (uint32_t)value);
    PutU32(out, (uint32_t)(value >> 32));
}

static void PutText(std::string &out, const std::string &text)
{
    // The text is length-prefixed with no terminator, and GetText takes exactly that many bytes.
    PutU32(out, (uint32_t)text.size());
    out += text;
}

static void PutColours(std::string &out, const Color *colours, size_t count)
{
    // Four bytes a colour, in r, g, b, a order, the layout GetColours reads.
    for (size_t i = 0; i < count; i++) out += std::string{ (char)colours[i].r, (char)colours[i].g, (char)colours[i].b, (char)colours[i].a };
}

// A trait's square as its distinct colours and one index a pixel; a square of
// more than 256 colours (never a pack's greys) as its colours themselves
static void PutSquare(std::string &out, const Color *square)
{
    std::vector<Color> colours;
    std::string indices(AVATAR_PIXELS, '\0');
    // The scan stops once a 257th distinct colour appears. Every index stored while the list held
    // at most 256 fits in one byte.
    for (int at = 0; (at < AVATAR_PIXELS) && (colours.size() <= 256); at++) {
        size_t found = 0;
        while ((found < colours.size()) && (memcmp(&colours[found], &square[at], sizeof(Color)) != 0)) found++;
        if (found == colours.size()) colours.push_back(square[at]);
        indices[at] = (char)found;
    }
    if (colours.size() > 256) {
        PutU32(out, 0);
        PutColours(out, square, AVATAR_PIXELS);
        return;
    }
    // A square of 3 colours takes 4 + 3*4 + AVATAR_PIXELS bytes.
    PutU32(out, (uint32_t)colours.size());
    PutColours(out, colours.data(), colours.size());
    out += indices;
}

// The classic pack keeps its squares and palette strips apart from its choices
static const std::vector<Color> &SquaresOf(const ArtPack &pack, size_t choice)
{
    // Described packs keep squares on each choice. Classic packs index the three fixed vectors by
    // choice number.
    if (pack.described) return pack.choices[choice].squares;
    const std::vector<Color> *classic[3] = { &pack.bodySquares, &pack.eyesSquares, &pack.noseSquares };
    return *classic[choice];
}

std::string WriteStyleFile(const ArtPack &pack, const std::string &name)
{
    // Only the magic's characters are written, with no terminator. The reader compares strlen of
    // the magic.
    std::string out = STYLE_FILE_MAGIC;
    PutU32(out, STYLE_FILE_VERSION);
    PutText(out, name);
    PutU64(out, pack.digest);
    PutU32(out, pack.described? 1 : 0);
    PutU32(out, (uint32_t)pack.choices.size());
    for (size_t c = 0; c < pack.choices.size(); c++) {
        const PackChoice &choice = pack.choices[c];
        PutText(out, choice.name);
        PutText(out, choice.folder);
        PutU32(out, choice.colours? 1 : 0);
        PutU32(out, (uint32_t)choice.none);
        PutU32(out, (uint32_t)choice.first);
        PutU32(out, (uint32_t)choice.size);
        // Every entry of groupOf is written, the same count the reader's loop fills.
        for (int g : choice.groupOf) PutU32(out, (uint32_t)g);
        PutU32(out, (uint32_t)choice.files.size());
        for (const std::string &file : choice.files) PutText(out, file);
        if (!choice.colours) {
            const std::vector<Color> &squares = SquaresOf(pack, c);
            // Trait t's square starts t*AVATAR_PIXELS colours into the choice's squares.
            for (size_t t = 0; t < choice.files.size(); t++) PutSquare(out, &squares[t*AVATAR_PIXELS]);
            PutU32(out, (uint32_t)choice.bounds.size());
            for (int b : choice.bounds) PutU32(out, (uint32_t)b);
        } else {
            for (size_t s = 0; s < choice.files.size(); s++) {
                // A classic palette is its strip, a described set its group's colours
                const Color *colours = pack.described? &choice.sets[s*choice.size] : (const Color *)pack.strips[s].data;
                // A described set holds exactly the group's size. A classic strip holds as many
                // colours as it is wide.
                size_t count = pack.described? (size_t)choice.size : (size_t)pack.strips[s].width;
                PutU32(out, (uint32_t)count);
                PutColours(out, colours, count);
            }
        }
    }
    // For each rule and each choice, the file holds a count and then one byte per trait flag.
    PutU32(out, (uint32_t)pack.rules.size());
    for (const NeverRule &rule : pack.rules) {
        for (size_t c = 0; c < pack.choices.size(); c++) {
            PutU32(out, (uint32_t)rule.traits[c].size());
            for (bool named : rule.traits[c]) out += (char)(named? 1 : 0);
        }
    }
    return out;
}

// Reads from a file's bytes; every read past the end sets cut and gives zeros
struct StyleReader {
    const uint8_t *bytes;
    size_t size;
    // The cursor into bytes. It never passes size, because every advance is checked by Has first.
    size_t at;
    bool cut;
};

static bool Has(StyleReader &in, size_t count)
{
    // Subtracting avoids overflow in at + count. With size 10, at 8 and count 4, 4 > 2 sets cut.
    if (in.cut || (count > in.size - in.at)) in.cut = true;
    return !in.cut;
}

static uint32_t GetU32(StyleReader &in)
{
    // Returning 0 when cut makes every count read afterwards empty, so the loops driven by it
    // stop.
    if (!Has(in, 4)) return 0;
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) value |= (uint32_t)in.bytes[in.at + i] << (8*i);
    in.at += 4;
    return value;
}

static std::string GetText(StyleReader &in)
{
    uint32_t length = GetU32(in);
    if (!Has(in, length)) return "";
    std::string text((const char *)in.bytes + in.at, length);
    in.at += length;
    return text;
}

static void GetColours(StyleReader &in, Color *colours, size_t count)
{
    // Checking count against size first keeps count*4 from wrapping. On failure the target is left
    // as it was.
    if ((count > in.size) || !Has(in, count*4)) return;
    for (size_t i = 0; i < count; i++) colours[i] = Color{ in.bytes[in.at + 4*i], in.bytes[in.at + 4*i + 1], in.bytes[in.at + 4*i + 2], in.bytes[in.at + 4*i + 3] };
    in.at += count*4;
}

static void GetSquare(StyleReader &in, Color *square)
{
    uint32_t count = GetU32(in);
    // 0 is the raw form PutSquare writes for squares of more than 256 colours.
    if (count == 0) {
        GetColours(in, square, AVATAR_PIXELS);
        return;
    }
    Color colours[256] = {};
    // The palette and the index bytes are checked together, so the per-pixel reads below stay
    // inside the file.
    if ((count > 256) || !Has(in, (size_t)count*4 + AVATAR_PIXELS)) {
        in.cut = true;
        return;
    }
    GetColours(in, colours, count);
    for (int at = 0; at < AVATAR_PIXELS; at++) {
        uint8_t index = in.bytes[in.at + at];
        if (index >= count) in.cut = true;
        // An out-of-range index marks the file damaged. The lookup still lands inside the zeroed
        // 256-entry array.
        square[at] = colours[index];
    }
    in.at += AVATAR_PIXELS;
}

// Whether the picks the choices can make index only what was read: the drawing trusts them
static bool Consistent(const ArtPack &pack)
{
    int choices = (int)pack.choices.size();
    // A classic pack must have exactly CLASSIC_CHOICES choices.
    if ((choices == 0) || (choices > MAX_PICK_CHOICES) || (!pack.described && (choices != CLASSIC_CHOICES))) return false;
    for (int c = 0; c < choices; c++) {
        const PackChoice &choice = pack.choices[c];
        // Colour choices are never left out, so their weight must be 0.
        if ((choice.none < 0) || (choice.none > MAX_NONE_WEIGHT) || (choice.colours && (choice.none != 0))) return false;
        if (choice.colours) {
            // With first 12, size 4 covers indices 12..15 and is accepted. Size 5 would reach 16
            // and is refused.
            if (pack.described && ((choice.first < 0) || (choice.size <= 0) || (choice.first + choice.size > PACK_INDICES))) return false;
            if (choice.files.empty()) return false;
            continue;
        }
        // A described layer carries four bounds per trait.
        if (pack.described && (choice.bounds.size() != choice.files.size()*4)) return false;
        for (size_t b = 0; b < choice.bounds.size(); b++) {
            if ((choice.bounds[b] < 0) || (choice.bounds[b] > AVATAR_SIZE)) return false;
        }
        for (int index = 0; index < PACK_INDICES; index++) {
            int group = choice.groupOf[index];
            if (group < 0) continue;
            if ((group >= choices) || !pack.choices[group].colours) return false;
            const PackChoice &colours = pack.choices[group];
            // A group with first 4 and size 3 colours indices 4..6, so an index of 7 pointing at
            // it is refused.
            if ((index < colours.first) || (index >= colours.first + colours.size)) return false;
        }
    }
    for (const NeverRule &rule : pack.rules) {
        for (int c = 0; c < choices; c++) {
            if (!rule.traits[c].empty() && (rule.traits[c].size() != pack.choices[c].files.size())) return false;
        }
    }
    if (CountCombinations(CountPicks(pack)) == 0) return false;
    // Rules that forbid every combination would leave the name mapping looking for ever
    if (!pack.rules.empty()) {
        PickSpace space = {};
        space.counts = CountPicks(pack);
        space.rules = pack.rules;
        // The space has no pins and equal weights, so allowed counts every combination the rules
        // permit.
        for (int c = 0; c < MAX_PICK_CHOICES; c++) space.pinned[c] = -1;
        for (int c = 0; c < choices; c++) space.weights[c].assign(pack.choices[c].files.size(), 1.0);
        if (MakeWeightedPicker(space).allowed == 0) return false;
    }
    // A classic pack needs one strip per file of its last choice.
    return pack.described || (pack.strips.size() == pack.choices[CLASSIC_CHOICES - 1].files.size());
}

bool ReadStyleFile(const uint8_t *bytes, size_t size, ArtPack &pack, std::string &name, std::string &why)
{
    // The pack is reset first, so that it is empty on every early return.
    pack = ArtPack{};
    size_t magic = strlen(STYLE_FILE_MAGIC);
    // The size check covers both the magic comparison and the version read that follows.
    if ((size < magic + 4) || (memcmp(bytes, STYLE_FILE_MAGIC, magic) != 0)) {
        why = "not a style file (vormikx64-pack export-web writes them)";
        return false;
    }
    StyleReader in = { bytes, size, magic, false };
    uint32_t version = GetU32(in);
    if (version != STYLE_FILE_VERSION) {
        why = "a style file of version " + std::to_string(version) + "; this build reads version " + std::to_string(STYLE_FILE_VERSION);
        return false;
    }
    name = GetText(in);
    // Two statements fix the read order. The operands of a single | would be unsequenced.
    uint64_t low = GetU32(in);
    pack.digest = low | ((uint64_t)GetU32(in) << 32);
    pack.described = (GetU32(in) != 0);
    uint32_t choices = GetU32(in);
    // Setting cut here means no choice is read and the file is refused.
    if (choices > MAX_PICK_CHOICES) in.cut = true;
    for (uint32_t c = 0; (c < choices) && !in.cut; c++) {
        PackChoice choice = {};
        choice.name = GetText(in);
        choice.folder = GetText(in);
        choice.colours = (GetU32(in) != 0);
        choice.none = (int)GetU32(in);
        choice.first = (int)GetU32(in);
        choice.size = (int)GetU32(in);
        for (int &g : choice.groupOf) g = (int)GetU32(in);
        uint32_t files = GetU32(in);
        // Each entry takes at least 4 bytes: a count past the file is a cut file, not an allocation
        if (!Has(in, (size_t)files*4)) break;
        for (uint32_t f = 0; f < files; f++) choice.files.push_back(GetText(in));
        if (!choice.colours) {
            // Squares start BLANK, and a short read leaves the rest that way until the file is
            // refused.
            std::vector<Color> squares(choice.files.size()*AVATAR_PIXELS, BLANK);
            for (size_t t = 0; (t < choice.files.size()) && !in.cut; t++) GetSquare(in, &squares[t*AVATAR_PIXELS]);
            uint32_t bounds = GetU32(in);
            if (!Has(in, (size_t)bounds*4)) break;
            for (uint32_t b = 0; b < bounds; b++) choice.bounds.push_back((int)GetU32(in));
            std::vector<Color> *classic[3] = { &pack.bodySquares, &pack.eyesSquares, &pack.noseSquares };
            std::vector<int> *classicBounds[3] = { &pack.bodyBounds, &pack.eyesBounds, &pack.noseBounds };
            if (pack.described) choice.squares = std::move(squares);
            else if (c < 3) {
                // The classic drawing's bounds, found from the squares as a pack's loading finds them
                for (size_t t = 0; t < choice.files.size(); t++) AddSquareBounds(&squares[t*AVATAR_PIXELS], *classicBounds[c]);
                *classic[c] = std::move(squares);
            }
        } else {
            for (size_t s = 0; (s < choice.files.size()) && !in.cut; s++) {
                uint32_t count = GetU32(in);
                // An empty set is refused. A described set must match its group's size, because
                // sets are indexed by s*size.
                if (!Has(in, (size_t)count*4) || (count == 0) || (pack.described && (count != (uint32_t)choice.size))) {
                    in.cut = true;
                    break;
                }
                if (pack.described) {
                    // Sets are appended back to back, so set s starts at s*size, as WriteStyleFile
                    // reads them.
                    choice.sets.resize(choice.sets.size() + count);
                    GetColours(in, &choice.sets[choice.sets.size() - count], count);
                } else {
                    Image strip = { malloc((size_t)count*sizeof(Color)), (int)count, 1, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8 };
                    GetColours(in, (Color *)strip.data, count);
                    pack.strips.push_back(strip);
                }
            }
        }
        pack.choiceNames.push_back(choice.name);
        pack.choices.push_back(std::move(choice));
    }
    uint32_t rules = GetU32(in);
    // A rule count the remaining bytes cannot hold marks cut through Has. The file is then refused
    // below.
    if (!Has(in, (size_t)rules*4)) rules = 0;
    for (uint32_t r = 0; (r < rules) && !in.cut; r++) {
        NeverRule rule;
        for (size_t c = 0; c < pack.choices.size(); c++) {
            uint32_t count = GetU32(in);
            // This break leaves only the current rule. The cut flag it sets ends the outer loop
            // too.
            if (!Has(in, count)) break;
            for (uint32_t t = 0; t < count; t++) rule.traits[c].push_back(in.bytes[in.at + t] != 0);
            in.at += count;
        }
        pack.rules.push_back(rule);
    }
    if (!pack.described && (pack.choices.size() == CLASSIC_CHOICES)) {
        pack.layerNames.body = pack.choices[0].files;
        pack.layerNames.eyes = pack.choices[1].files;
        pack.layerNames.nose = pack.choices[2].files;
        // The fourth choice's file names serve as the palette names.
        pack.paletteNames = pack.choices[3].files;
    }
    // A single unread byte at the end also refuses the file.
    if (in.cut || (in.at != size) || !Consistent(pack)) {
        why = in.cut? "the style file is cut short" : "the style file is damaged";
        // The reset below would drop these malloc'd pointers, so they are freed first.
        for (Image strip : pack.strips) free(strip.data);
        pack = ArtPack{};
        return false;
    }
    return true;
}
