#pragma once
// The lower case of a letter by a table of our own (Latin, Greek, Cyrillic,
// Armenian, fullwidth Latin), the same on every host whatever its locale:
// the remote-data names are compared and lower-cased by it, and the store's
// texts are when the host has no C.UTF-8 casing. Header only: the
// remote-data JSON library links nothing of platform/.

namespace text {

// Any other character comes back as it is.
inline char32_t lowerLetter(char32_t cp) {
    const auto in = [cp](char32_t a, char32_t b) { return cp >= a && cp <= b; };
    // Ranges where upper and lower case alternate: the upper one is at even
    // (or odd) positions and the lower one follows it.
    const auto pairEven = [cp]() { return (cp & 1) == 0 ? cp + 1 : cp; };
    const auto pairOdd = [cp]() { return (cp & 1) == 1 ? cp + 1 : cp; };
    if (cp < 0x80) return in('A', 'Z') ? cp + 0x20 : cp;
    if (in(0xC0, 0xDE)) return cp == 0xD7 ? cp : cp + 0x20;
    if (cp < 0x100) return cp;
    if (cp == 0x130) return 'i';
    if (in(0x100, 0x137)) return pairEven();
    if (in(0x139, 0x148)) return pairOdd();
    if (in(0x14A, 0x177)) return pairEven();
    if (cp == 0x178) return 0xFF;
    if (in(0x179, 0x17E)) return pairOdd();
    if (in(0x1CD, 0x1DC)) return pairOdd();
    if (in(0x1DE, 0x1EF)) return pairEven();
    if (in(0x1F8, 0x21F)) return pairEven();
    if (in(0x222, 0x233)) return pairEven();
    if (cp == 0x386) return 0x3AC;
    if (in(0x388, 0x38A)) return cp + 37;
    if (cp == 0x38C) return 0x3CC;
    if (in(0x38E, 0x38F)) return cp + 63;
    if (in(0x391, 0x3AB)) return cp == 0x3A2 ? cp : cp + 0x20;
    if (in(0x3D8, 0x3EF)) return pairEven();
    if (in(0x400, 0x40F)) return cp + 0x50;
    if (in(0x410, 0x42F)) return cp + 0x20;
    if (in(0x460, 0x481)) return pairEven();
    if (in(0x48A, 0x4BF)) return pairEven();
    if (cp == 0x4C0) return 0x4CF;
    if (in(0x4C1, 0x4CE)) return pairOdd();
    if (in(0x4D0, 0x52F)) return pairEven();
    if (in(0x531, 0x556)) return cp + 0x30;
    if (in(0x1E00, 0x1E95)) return pairEven();
    if (cp == 0x1E9E) return 0xDF;
    if (in(0x1EA0, 0x1EFF)) return pairEven();
    if (in(0xFF21, 0xFF3A)) return cp + 0x20;
    return cp;
}

}  // namespace text
