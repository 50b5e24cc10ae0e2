// The faces style's layers in drawing order, with their traits' names.
#include "tools/style_art.h"

static const char *const BACKGROUND_TRAITS[] = { "plain", "horizon", "zigzag", "dots", "rings", "bands" };
static const char *const CLOTHES_TRAITS[] = { "tee", "vneck", "hoodie", "shirt", "turtleneck", "jacket", "stripes", "overalls" };
static const char *const HEAD_TRAITS[] = { "oval", "long", "square", "pointed", "wide", "small", "big-ears", "broad" };
static const char *const CHEEKS_TRAITS[] = { "blush", "freckles", "mole", "paint" };
static const char *const NOSE_TRAITS[] = { "nostrils", "button", "ridge", "wide", "shade", "hook" };
static const char *const BROWS_TRAITS[] = { "thin", "thick", "frown", "arched", "joined", "worried" };
static const char *const EYES_TRAITS[] = { "dots", "round", "wide", "big", "sleepy", "lashes", "narrow", "smiling", "tall", "doe" };
static const char *const MOUTH_TRAITS[] = { "smile", "flat", "laugh", "surprised", "smirk", "lips", "grin", "frown" };
static const char *const BEARD_TRAITS[] = { "pencil", "walrus", "goatee", "full", "chinstrap", "van-dyke", "stubble" };
static const char *const GLASSES_TRAITS[] = { "round", "square", "browline", "cat-eye", "half-rim" };
static const char *const HAT_TRAITS[] = { "cap", "beanie", "bobble", "top-hat", "fedora", "headband", "beret", "crown", "bucket" };
extern const char *const FACES_HAIR_TRAITS[24];

#define LAYER(name, traits, none, draw) { name, (int)(sizeof(traits)/sizeof(traits[0])), none, draw, traits }

// Every layer a rule names comes early: a forbidden name moves through the
// choices before them, and bench-distinct counts through those choices one by
// one. No later layer reaches the hair or the hat; the mouth is drawn over the beard
const FacesLayer FACES_LAYERS[FACES_LAYER_COUNT] = {
    LAYER("background", BACKGROUND_TRAITS, 0, DrawFacesBackground),
    LAYER("head", HEAD_TRAITS, 0, DrawFacesHead),
    { "hair", 24, 1, DrawFacesHair, FACES_HAIR_TRAITS },
    LAYER("headwear", HAT_TRAITS, 9, DrawFacesHat),
    LAYER("beard", BEARD_TRAITS, 7, DrawFacesBeard),
    LAYER("clothes", CLOTHES_TRAITS, 0, DrawFacesClothes),
    LAYER("cheeks", CHEEKS_TRAITS, 4, DrawFacesCheeks),
    LAYER("nose", NOSE_TRAITS, 0, DrawFacesNose),
    LAYER("brows", BROWS_TRAITS, 0, DrawFacesBrows),
    LAYER("eyes", EYES_TRAITS, 0, DrawFacesEyes),
    LAYER("mouth", MOUTH_TRAITS, 0, DrawFacesMouth),
    LAYER("glasses", GLASSES_TRAITS, 5, DrawFacesGlasses),
};
